/* Unbuffered I/O through protocols (URLContext) and buffered byte I/O over
 * them (ByteIOContext). */
#ifndef FFMPEG_AVIO_H
#define FFMPEG_AVIO_H

typedef int64_t offset_t;

struct URLProtocol;

/* An open resource of a protocol. The name is stored inline: the block is
 * allocated with room for it after the record. */
typedef struct URLContext {
    struct URLProtocol *prot;
    int flags;
    int is_streamed;
    int max_packet_size;
    void *priv_data;
    char filename[1];
} URLContext;

#define URL_RDONLY 0
#define URL_WRONLY 1
#define URL_RDWR 2

/* `whence` asking a protocol's url_seek for the resource's size. */
#define AVSEEK_SIZE 0x10000

typedef int URLInterruptCB(void);

/* Finds the protocol by the letters before ':' in `filename` ("file" when
 * there are none, or only one: a drive letter) and opens it. 0 with *h set,
 * or a negative error with *h NULL (AVERROR(ENOENT) for an unknown protocol). */
int url_open(URLContext **h, const char *filename, int flags);
/* Straight from the protocol, bypassing any ByteIOContext. */
int url_read(URLContext *h, unsigned char *buf, int size);
int url_write(URLContext *h, unsigned char *buf, int size);
offset_t url_seek(URLContext *h, offset_t pos, int whence);
int url_close(URLContext *h);
/* The resource's size; the handle's position is put back. Negative when
 * it cannot be known (-1 for an empty file). */
offset_t url_filesize(URLContext *h);

typedef struct URLProtocol {
    const char *name;
    int (*url_open)(URLContext *h, const char *filename, int flags);
    int (*url_read)(URLContext *h, unsigned char *buf, int size);
    int (*url_write)(URLContext *h, unsigned char *buf, int size);
    offset_t (*url_seek)(URLContext *h, offset_t pos, int whence);
    int (*url_close)(URLContext *h);
    struct URLProtocol *next;
} URLProtocol;

extern URLProtocol *first_protocol;
extern URLInterruptCB *url_interrupt_cb;

/* Appends the protocol at the end of the list, NULL into its `next`; 0. */
int register_protocol(URLProtocol *protocol);

/* Buffered I/O. When reading, buffer..buf_end holds the bytes just before
 * file position `pos` and buf_ptr is the next byte to hand out; when
 * writing, buffer..buf_ptr is output not yet handed to the protocol. */
typedef struct {
    unsigned char *buffer;
    int buffer_size;
    unsigned char *buf_ptr, *buf_end;
    void *opaque;
    int (*read_packet)(void *opaque, uint8_t *buf, int buf_size);
    int (*write_packet)(void *opaque, uint8_t *buf, int buf_size);
    offset_t (*seek)(void *opaque, offset_t offset, int whence);
    offset_t pos;
    int must_flush;
    int eof_reached;
    int write_flag;
    int is_streamed;
    int max_packet_size;
    unsigned long checksum;
    unsigned char *checksum_ptr;
    unsigned long (*update_checksum)(unsigned long checksum, const uint8_t *buf, unsigned int size);
    int error;
} ByteIOContext;

/* Copies into the buffer and hands it to the protocol each time it fills. */
void put_buffer(ByteIOContext *s, const unsigned char *buf, int size);

/* Only SEEK_SET and SEEK_CUR; anything else is AVERROR(EINVAL). A target
 * inside the buffered bytes moves within the buffer; on a stream, one less
 * than 64 KiB past them is read up to, and one past the stream's end leaves
 * the position at the end and answers AVERROR(EPIPE); any other target
 * discards the buffer and asks the protocol, whose negative answer is
 * returned as is (the buffer stays discarded). Success clears the end of
 * file and answers the new position. */
offset_t url_fseek(ByteIOContext *s, offset_t offset, int whence);
offset_t url_ftell(ByteIOContext *s);
/* The protocol's size of the resource; AVERROR(EPIPE) without a seek function. */
offset_t url_fsize(ByteIOContext *s);
/* Set once a read ran into the end; cleared only by a successful url_fseek. */
int url_feof(ByteIOContext *s);
/* The sticky negative code of the last failed refill or write, else 0. */
int url_ferror(ByteIOContext *s);

#define URL_EOF (-1)
int url_fgetc(ByteIOContext *s);

/* Bytes copied: `size`, or fewer at the end of the file or on an error,
 * never a negative count. */
int get_buffer(ByteIOContext *s, unsigned char *buf, int size);
/* The next byte, or 0 at the end of the file. */
int get_byte(ByteIOContext *s);

static inline int url_is_streamed(ByteIOContext *s)
{
    return s->is_streamed;
}

/* Opens `filename` through url_open with a 32768-byte buffer. */
int url_fopen(ByteIOContext *s, const char *filename, int flags);
/* Frees the buffer, zeroes the context, then closes the protocol's handle.
 * Pending output is not flushed. */
int url_fclose(ByteIOContext *s);
URLContext *url_fileno(ByteIOContext *s);
/* Replaces the buffer, dropping whatever it held. */
int url_setbufsize(ByteIOContext *s, int buf_size);

/* A context over memory: no protocol behind it. */
int url_open_buf(ByteIOContext *s, uint8_t *buf, int buf_size, int flags);
/* Hands buffer..buf_ptr to the protocol, as a write flush does (on a reading
 * context that fails and sets `error`), and answers the bytes left buffered. */
int url_close_buf(ByteIOContext *s);

#endif
