// The buffered ByteIOContext. Reading: buffer..buf_end is a window of the
// resource ending at `pos`, buf_ptr the next byte. Writing: buffer..buf_ptr is
// output not yet handed to the protocol, buf_end == buf_ptr and `pos` is the
// position after it, so url_ftell is the same formula in both states.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libavformat/avio.h"

namespace {

URLContext *context_of(ByteIOContext *s) { return static_cast<URLContext *>(s->opaque); }

offset_t buffered_bytes(const ByteIOContext *s) { return s->buf_end - s->buf_ptr; }

// Hands pending output to the protocol; the buffer is empty afterwards.
void flush_output(ByteIOContext *s)
{
    // Without write_flag the buffer holds read-ahead, which must be neither written out nor
    // dropped here.
    if (!s->write_flag)
        return;
    URLContext *h = context_of(s);
    unsigned char *next = s->buffer;
    // The protocol may take less than it was offered, so the loop goes on from the first unwritten
    // byte. A return of 0 counts as an I/O error, since retrying could spin forever. pos stays as
    // it is because put_buffer has already advanced it.
    while (h && next < s->buf_ptr) {
        const int written = url_write(h, next, static_cast<int>(s->buf_ptr - next));
        if (written <= 0) {
            s->error = written < 0 ? written : AVERROR_IO;
            break;
        }
        next += written;
    }
    s->buf_ptr = s->buf_end = s->buffer;
    s->write_flag = 0;
}

// Drops the read-ahead window before writing, moving the protocol back to
// the byte url_ftell names.
void enter_output(ByteIOContext *s)
{
    if (s->write_flag)
        return;
    // The protocol stands at the end of the read-ahead, not at the reader's byte. With pos 4096
    // and 96 bytes unread, the write has to land at 4000, so the protocol is moved back there
    // first.
    if (buffered_bytes(s) > 0) {
        const offset_t here = s->pos - buffered_bytes(s);
        const offset_t answer = url_seek(context_of(s), here, SEEK_SET);
        if (answer < 0)
            s->error = static_cast<int>(answer);
        else
            s->pos = here;
    }
    s->buf_ptr = s->buf_end = s->buffer;
    s->write_flag = 1;
}

}  // namespace

AV_EXPORT int url_fopen(ByteIOContext *s, const char *filename, int flags)
{
    // Clearing first means a failed open leaves a context without buffer or protocol, on which
    // url_fclose does nothing.
    memset(s, 0, sizeof *s);
    URLContext *h = nullptr;
    const int result = url_open(&h, filename, flags);
    if (result < 0)
        return result;
    unsigned char *buffer = static_cast<unsigned char *>(malloc(IO_BUFFER_SIZE));
    if (!buffer) {
        url_close(h);
        return AVERROR_NOMEM;
    }
    s->buffer = buffer;
    s->buffer_size = IO_BUFFER_SIZE;
    s->buf_ptr = s->buf_end = buffer;
    s->opaque = h;
    s->is_streamed = h->is_streamed;
    s->max_packet_size = h->max_packet_size;
    return 0;
}

// The result is only that of closing the protocol. A write error goes to s->error, which the
// memset wipes, so a caller that cares calls put_flush_packet and then url_ferror before closing.
// The ByteIOContext itself is the caller's to free.
AV_EXPORT int url_fclose(ByteIOContext *s)
{
    flush_output(s);
    URLContext *h = context_of(s);
    const int result = h ? url_close(h) : 0;
    free(s->buffer);
    memset(s, 0, sizeof *s);
    return result;
}

AV_EXPORT offset_t url_fseek(ByteIOContext *s, offset_t offset, int whence)
{
    URLContext *h = context_of(s);
    // Answered before the flush, since asking for the size moves nothing.
    if (whence == AVSEEK_SIZE)
        return h ? url_filesize(h) : AVERROR(EINVAL);
    flush_output(s);

    offset_t target;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        if (__builtin_add_overflow(url_ftell(s), offset, &target))
            return AVERROR(EINVAL);
    } else if (whence == SEEK_END) {
        const offset_t size = h ? url_filesize(h) : AVERROR(EINVAL);
        if (size < 0 || __builtin_add_overflow(size, offset, &target))
            return AVERROR(EINVAL);
    } else {
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);

    // A target inside the window only moves buf_ptr, without asking the protocol. With 4096 bytes
    // buffered and pos 8192 the window covers 4096 to 8192, and a seek to 5000 puts buf_ptr 3192
    // bytes before buf_end. After a flush the window is empty, so only the current position
    // matches.
    const offset_t window_start = s->pos - (s->buf_end - s->buffer);
    if (target >= window_start && target <= s->pos) {
        s->buf_ptr = s->buf_end - (s->pos - target);
        s->eof_reached = 0;
        return target;
    }
    if (!h)
        return AVERROR(ESPIPE);
    const offset_t answer = url_seek(h, target, SEEK_SET);
    if (answer < 0) {
        s->error = static_cast<int>(answer);
        return answer;
    }
    s->pos = target;
    s->buf_ptr = s->buf_end = s->buffer;
    s->eof_reached = 0;
    return target;
}

AV_EXPORT offset_t url_ftell(ByteIOContext *s) { return s->pos - buffered_bytes(s); }

AV_EXPORT URLContext *url_fileno(ByteIOContext *s) { return context_of(s); }

AV_EXPORT int url_feof(ByteIOContext *s) { return s->eof_reached; }

AV_EXPORT int url_ferror(ByteIOContext *s) { return s->error; }

// Returns fewer bytes than asked for at the end of the resource or after an error. A read error is
// returned directly only if nothing was copied; otherwise the caller gets the bytes it has and the
// error stays in s->error.
AV_EXPORT int get_buffer(ByteIOContext *s, unsigned char *buf, int size)
{
    if (size <= 0)
        return 0;
    flush_output(s);
    URLContext *h = context_of(s);
    int copied = 0;
    while (copied < size) {
        const int wanted = size - copied;
        const offset_t available = buffered_bytes(s);
        if (available > 0) {
            const int count = available < wanted ? static_cast<int>(available) : wanted;
            memcpy(buf + copied, s->buf_ptr, static_cast<size_t>(count));
            s->buf_ptr += count;
            copied += count;
            continue;
        }
        // With no protocol behind it, the buffer is the whole resource, so running out of it is
        // the end.
        if (!h || !s->buffer) {
            s->eof_reached = 1;
            break;
        }
        // A request of at least a buffer's worth goes straight to the caller's memory.
        const bool direct = wanted >= s->buffer_size;
        unsigned char *target = direct ? buf + copied : s->buffer;
        const int count = url_read(h, target, direct ? wanted : s->buffer_size);
        if (count == 0) {
            s->eof_reached = 1;
            break;
        }
        if (count < 0) {
            s->error = count;
            if (copied == 0)
                return count;
            break;
        }
        s->pos += count;
        if (direct) {
            // The bytes bypassed the buffer, so the window is emptied; old contents would
            // otherwise be taken for the bytes just before pos.
            s->buf_ptr = s->buf_end = s->buffer;
            copied += count;
        } else {
            s->buf_ptr = s->buffer;
            s->buf_end = s->buffer + count;
        }
    }
    return copied;
}

AV_EXPORT void put_buffer(ByteIOContext *s, const unsigned char *buf, int size)
{
    if (size <= 0 || !s->buffer)
        return;
    enter_output(s);
    while (size > 0) {
        const offset_t room = s->buffer + s->buffer_size - s->buf_ptr;
        const int count = room < size ? static_cast<int>(room) : size;
        memcpy(s->buf_ptr, buf, static_cast<size_t>(count));
        s->buf_ptr += count;
        s->buf_end = s->buf_ptr;
        s->pos += count;
        buf += count;
        size -= count;
        // A full buffer goes out at once, so the next round has room. flush_output clears
        // write_flag, and unless it is set again, later bytes would look like read-ahead and never
        // be written.
        if (s->buf_ptr == s->buffer + s->buffer_size) {
            flush_output(s);
            s->write_flag = 1;
        }
    }
}

AV_EXPORT void put_flush_packet(ByteIOContext *s) { flush_output(s); }

// Only flushes: the buffer and the protocol stay with the context.
AV_EXPORT int url_close_buf(ByteIOContext *s)
{
    flush_output(s);
    return 0;
}
