// Host runtime: byte I/O. A URLContext is an open resource of a protocol
// ("file", or one a host or test registers); a ByteIOContext is a buffered
// reader/writer over one URLContext.
#ifndef HOST_LIBAVFORMAT_AVIO_H
#define HOST_LIBAVFORMAT_AVIO_H

#include "libavutil/avutil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define URL_RDONLY 0
#define URL_WRONLY 1
#define URL_RDWR 2

// Whence value asking a protocol's url_seek for the resource's size.
#define AVSEEK_SIZE 0x10000

#define IO_BUFFER_SIZE 32768

struct URLProtocol;

typedef struct URLContext {
    struct URLProtocol *prot;
    int flags;
    int is_streamed;
    int max_packet_size;
    void *priv_data;
    char *filename;  // the name the resource was opened with, NUL-terminated
} URLContext;

// A protocol's callbacks answer byte counts or positions, or a negative
// AVERROR code. url_seek with AVSEEK_SIZE answers the size without moving.
typedef struct URLProtocol {
    const char *name;
    int (*url_open)(URLContext *h, const char *filename, int flags);
    int (*url_read)(URLContext *h, unsigned char *buf, int size);
    int (*url_write)(URLContext *h, unsigned char *buf, int size);
    offset_t (*url_seek)(URLContext *h, offset_t pos, int whence);
    int (*url_close)(URLContext *h);
    struct URLProtocol *next;
} URLProtocol;

// Buffered I/O over a URLContext. `pos` is the resource position that
// corresponds to buf_end; the next byte a read returns is at
// pos - (buf_end - buf_ptr).
typedef struct ByteIOContext {
    unsigned char *buffer;
    int buffer_size;
    unsigned char *buf_ptr;
    unsigned char *buf_end;
    void *opaque;  // the URLContext
    offset_t pos;
    int write_flag;  // set while the buffer holds output not yet handed to the protocol
    int eof_reached;
    int error;  // last negative answer of the protocol, 0 when none
    int is_streamed;
    int max_packet_size;
} ByteIOContext;

// Protocols are looked up by the prefix before ':' in a name; a name without a
// registered prefix goes to "file". Registration keeps the record by address
// and links it through `next`; registering a record again changes nothing.
AV_EXPORT int register_protocol(URLProtocol *protocol);
// The protocol called `name`, or named by its prefix before ':'; null when none.
AV_EXPORT URLProtocol *av_find_protocol(const char *name);

// 0 with *h set (filename copied as given), or a negative error with *h null.
AV_EXPORT int url_open(URLContext **h, const char *filename, int flags);
AV_EXPORT int url_read(URLContext *h, unsigned char *buf, int size);
AV_EXPORT int url_write(URLContext *h, unsigned char *buf, int size);
AV_EXPORT offset_t url_seek(URLContext *h, offset_t pos, int whence);
// The protocol's close, then frees `h` and its filename.
AV_EXPORT int url_close(URLContext *h);
// The resource's size, or a negative AVERROR code when it is not known.
AV_EXPORT offset_t url_filesize(URLContext *h);

// Opens `filename` and attaches a new buffer to `s`. 0 or a negative error;
// on error `s` is left zeroed.
AV_EXPORT int url_fopen(ByteIOContext *s, const char *filename, int flags);
// Flushes, closes the resource, frees the buffer and zeroes `s`.
AV_EXPORT int url_fclose(ByteIOContext *s);
// SEEK_SET, SEEK_CUR or SEEK_END (AVSEEK_SIZE answers url_filesize). The new
// position, or a negative error (the protocol's own answer when it refused the
// seek); the position is then unchanged. A target inside the buffered window
// moves within the buffer without asking the protocol.
AV_EXPORT offset_t url_fseek(ByteIOContext *s, offset_t offset, int whence);
AV_EXPORT offset_t url_ftell(ByteIOContext *s);
AV_EXPORT URLContext *url_fileno(ByteIOContext *s);
AV_EXPORT int url_feof(ByteIOContext *s);
AV_EXPORT int url_ferror(ByteIOContext *s);
// Reads up to `size` bytes, refilling the buffer until `size` bytes were
// copied or the resource ends. The bytes copied; 0 at the end; a negative
// error when nothing could be copied because the protocol failed.
AV_EXPORT int get_buffer(ByteIOContext *s, unsigned char *buf, int size);
AV_EXPORT void put_buffer(ByteIOContext *s, const unsigned char *buf, int size);
AV_EXPORT void put_flush_packet(ByteIOContext *s);
// Flushes pending writes and answers 0. Neither closes the resource nor frees
// the buffer: reading may go on, and url_fclose still closes.
AV_EXPORT int url_close_buf(ByteIOContext *s);

#ifdef __cplusplus
}
#endif

#endif
