// Buffered byte I/O. Reading: buffer..buf_end are the bytes just before file
// position `pos`, buf_ptr the next one to hand out. Writing: buffer..buf_ptr
// is output not yet handed over, buf_end the buffer's end, and `pos` the file
// position of the buffer's start.
#include <stdlib.h>
#include <string.h>

#include "internal.h"

namespace {

const int kBufferSize = 32768;
// How far a streamed reader reads ahead to reach a forward seek target.
const int kStreamedSeekReach = 1 << 16;

int read_adapter(void *opaque, uint8_t *buf, int size)
{
    return url_read(static_cast<URLContext *>(opaque), buf, size);
}

int write_adapter(void *opaque, uint8_t *buf, int size)
{
    return url_write(static_cast<URLContext *>(opaque), buf, size);
}

offset_t seek_adapter(void *opaque, offset_t offset, int whence)
{
    return url_seek(static_cast<URLContext *>(opaque), offset, whence);
}

void init_context(ByteIOContext *s, unsigned char *buffer, int buffer_size, int write_flag, void *opaque,
                  int (*read_packet)(void *, uint8_t *, int), int (*write_packet)(void *, uint8_t *, int),
                  offset_t (*seek)(void *, offset_t, int))
{
    s->buffer = buffer;
    s->buffer_size = buffer_size;
    s->buf_ptr = buffer;
    s->write_flag = write_flag;
    s->buf_end = write_flag ? buffer + buffer_size : buffer;
    s->opaque = opaque;
    s->write_packet = write_packet;
    s->read_packet = read_packet;
    s->seek = seek;
    s->pos = 0;
    s->must_flush = 0;
    s->eof_reached = 0;
    s->error = 0;
    s->is_streamed = 0;
    s->max_packet_size = 0;
    s->update_checksum = nullptr;
    // A memory buffer to read: all of it is there already.
    if (!read_packet && !write_flag) {
        s->pos = buffer_size;
        s->buf_end = buffer + buffer_size;
    }
}

// Hands buffer..buf_ptr to the protocol. Also on a reading context, where the
// bytes are the ones already read: a read-only handle refuses them.
void flush_buffer(ByteIOContext *s)
{
    if (s->buf_ptr > s->buffer) {
        if (s->write_packet && !s->error) {
            const int result =
                s->write_packet(s->opaque, s->buffer, static_cast<int>(s->buf_ptr - s->buffer));
            if (result < 0)
                s->error = result;
        }
        s->pos += s->buf_ptr - s->buffer;
    }
    s->buf_ptr = s->buffer;
}

// Once the end was reached, the buffer is not refilled until a seek.
void fill_buffer(ByteIOContext *s)
{
    if (s->eof_reached)
        return;
    const int count = s->read_packet ? s->read_packet(s->opaque, s->buffer, s->buffer_size) : 0;
    if (count <= 0) {
        // The buffer keeps its bytes, so a seek back into them needs no read.
        s->eof_reached = 1;
        if (count < 0)
            s->error = count;
        return;
    }
    s->pos += count;
    s->buf_ptr = s->buffer;
    s->buf_end = s->buffer + count;
}

}  // namespace

int url_fopen(ByteIOContext *s, const char *filename, int flags)
{
    URLContext *h;
    int result = url_open(&h, filename, flags);
    if (result < 0)
        return result;
    const int buffer_size = h->max_packet_size ? h->max_packet_size : kBufferSize;
    unsigned char *buffer = static_cast<unsigned char *>(av_malloc(static_cast<unsigned int>(buffer_size)));
    if (!buffer) {
        url_close(h);
        return AVERROR(ENOMEM);
    }
    // checksum and checksum_ptr keep whatever they held.
    init_context(s, buffer, buffer_size, (h->flags & (URL_WRONLY | URL_RDWR)) ? 1 : 0, h, read_adapter,
                 write_adapter, seek_adapter);
    s->is_streamed = h->is_streamed;
    s->max_packet_size = h->max_packet_size;
    return 0;
}

int url_fclose(ByteIOContext *s)
{
    URLContext *h = static_cast<URLContext *>(s->opaque);
    av_free(s->buffer);
    memset(s, 0, sizeof *s);
    // The real library dereferences NULL here (a context closed twice, or a
    // memory context); the process ends either way, this way with a reason.
    if (!h) {
        av_log(nullptr, AV_LOG_ERROR, "url_fclose: the byte context has no protocol handle\n");
        abort();
    }
    return url_close(h);
}

URLContext *url_fileno(ByteIOContext *s)
{
    return static_cast<URLContext *>(s->opaque);
}

int url_setbufsize(ByteIOContext *s, int buf_size)
{
    unsigned char *buffer = static_cast<unsigned char *>(av_malloc(static_cast<unsigned int>(buf_size)));
    if (!buffer)
        return AVERROR(ENOMEM);
    av_free(s->buffer);
    s->buffer = buffer;
    s->buffer_size = buf_size;
    s->buf_ptr = buffer;
    s->buf_end = s->write_flag ? buffer + buf_size : buffer;
    return 0;
}

offset_t url_fseek(ByteIOContext *s, offset_t offset, int whence)
{
    if (whence != SEEK_CUR && whence != SEEK_SET)
        return AVERROR(EINVAL);
    // The file position of the buffer's first byte.
    const offset_t buffer_start = s->pos - (s->write_flag ? 0 : (s->buf_end - s->buffer));
    if (whence == SEEK_CUR) {
        const offset_t here = buffer_start + (s->buf_ptr - s->buffer);
        if (offset == 0)
            return here;
        offset += here;
    }
    const offset_t into_buffer = offset - buffer_start;
    const offset_t buffered = s->buf_end - s->buffer;
    if (!s->must_flush && into_buffer >= 0 && into_buffer < buffered) {
        s->buf_ptr = s->buffer + into_buffer;
    } else if (s->is_streamed && !s->write_flag && into_buffer >= 0 &&
               into_buffer < buffered + kStreamedSeekReach) {
        while (s->pos < offset && !s->eof_reached)
            fill_buffer(s);
        // The stream ended before the target: the position is its end. (The
        // real library points past the buffer here, and its next read copies
        // a negative length.)
        if (s->pos < offset) {
            s->buf_ptr = s->buf_end;
            return AVERROR(EPIPE);
        }
        s->buf_ptr = s->buf_end + offset - s->pos;
    } else {
        if (s->write_flag) {
            flush_buffer(s);
            s->must_flush = 1;
        } else {
            s->buf_end = s->buffer;
        }
        s->buf_ptr = s->buffer;
        if (!s->seek)
            return AVERROR(EPIPE);
        const offset_t answer = s->seek(s->opaque, offset, SEEK_SET);
        if (answer < 0)
            return answer;
        s->pos = offset;
    }
    s->eof_reached = 0;
    return offset;
}

offset_t url_ftell(ByteIOContext *s)
{
    return url_fseek(s, 0, SEEK_CUR);
}

offset_t url_fsize(ByteIOContext *s)
{
    if (!s->seek)
        return AVERROR(EPIPE);
    offset_t size = s->seek(s->opaque, 0, AVSEEK_SIZE);
    if (size >= 0)
        return size;
    size = s->seek(s->opaque, -1, SEEK_END);
    if (size < 0)
        return size;
    s->seek(s->opaque, s->pos, SEEK_SET);
    return size + 1;
}

int url_feof(ByteIOContext *s)
{
    return s->eof_reached;
}

int url_ferror(ByteIOContext *s)
{
    return s->error;
}

int get_buffer(ByteIOContext *s, unsigned char *buf, int size)
{
    const int wanted = size;
    while (size > 0) {
        int count = static_cast<int>(s->buf_end - s->buf_ptr);
        if (count > size)
            count = size;
        if (count > 0) {
            memcpy(buf, s->buf_ptr, static_cast<size_t>(count));
            buf += count;
            s->buf_ptr += count;
            size -= count;
            continue;
        }
        if (size > s->buffer_size && !s->update_checksum) {
            // Larger than the buffer: straight into the caller's memory, even
            // after the end was reached.
            count = s->read_packet ? s->read_packet(s->opaque, buf, size) : 0;
            if (count <= 0) {
                s->eof_reached = 1;
                if (count < 0)
                    s->error = count;
                break;
            }
            s->pos += count;
            size -= count;
            buf += count;
            s->buf_ptr = s->buf_end = s->buffer;
        } else {
            fill_buffer(s);
            if (s->buf_end == s->buf_ptr)
                break;
        }
    }
    return wanted - size;
}

int get_byte(ByteIOContext *s)
{
    if (s->buf_ptr >= s->buf_end)
        fill_buffer(s);
    if (s->buf_ptr < s->buf_end)
        return *s->buf_ptr++;
    return 0;
}

int url_fgetc(ByteIOContext *s)
{
    if (s->buf_ptr >= s->buf_end)
        fill_buffer(s);
    if (s->buf_ptr < s->buf_end)
        return *s->buf_ptr++;
    return URL_EOF;
}

// On a reading context this overwrites buffered bytes, and with nothing
// buffered there is no room at all: the loop never ends, as in the real library.
void put_buffer(ByteIOContext *s, const unsigned char *buf, int size)
{
    while (size > 0) {
        int count = static_cast<int>(s->buf_end - s->buf_ptr);
        if (count > size)
            count = size;
        memcpy(s->buf_ptr, buf, static_cast<size_t>(count));
        s->buf_ptr += count;
        if (s->buf_ptr >= s->buf_end)
            flush_buffer(s);
        buf += count;
        size -= count;
    }
}

int url_open_buf(ByteIOContext *s, uint8_t *buf, int buf_size, int flags)
{
    init_context(s, buf, buf_size, (flags & (URL_WRONLY | URL_RDWR)) ? 1 : 0, nullptr, nullptr, nullptr,
                 nullptr);
    return 0;
}

int url_close_buf(ByteIOContext *s)
{
    flush_buffer(s);
    s->must_flush = 0;
    return static_cast<int>(s->buf_ptr - s->buffer);
}
