// "file" and "pipe": plain descriptors, kept in URLContext.priv_data. Both
// hand the system's answers back as they come (-1 on failure), so a seek or
// size request on a FIFO fails the way lseek does.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

int descriptor_of(URLContext *h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h->priv_data));
}

int file_open(URLContext *h, const char *filename, int flags)
{
    const char prefix[] = "file:";
    if (strncmp(filename, prefix, sizeof prefix - 1) == 0)
        filename += sizeof prefix - 1;
    int access = O_RDONLY;
    if (flags & URL_RDWR)
        access = O_CREAT | O_TRUNC | O_RDWR;
    else if (flags & URL_WRONLY)
        access = O_CREAT | O_TRUNC | O_WRONLY;
    const int fd = open(filename, access | O_CLOEXEC, 0666);
    // Every failure to open reads as a missing file.
    if (fd < 0)
        return AVERROR(ENOENT);
    h->priv_data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    return 0;
}

int file_read(URLContext *h, unsigned char *buf, int size)
{
    return static_cast<int>(read(descriptor_of(h), buf, static_cast<size_t>(size)));
}

int file_write(URLContext *h, unsigned char *buf, int size)
{
    return static_cast<int>(write(descriptor_of(h), buf, static_cast<size_t>(size)));
}

// AVSEEK_SIZE goes to lseek too, which refuses it: callers then measure by
// seeking to the end.
offset_t file_seek(URLContext *h, offset_t pos, int whence)
{
    return lseek(descriptor_of(h), pos, whence);
}

int file_close(URLContext *h)
{
    return close(descriptor_of(h));
}

// Standard input for reading, standard output for writing; not seekable.
int pipe_open(URLContext *h, const char *, int flags)
{
    const int fd = (flags & URL_WRONLY) ? 1 : 0;
    h->priv_data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    h->is_streamed = 1;
    return 0;
}

URLProtocol file_record = {"file", file_open, file_read, file_write, file_seek, file_close, nullptr};
URLProtocol pipe_record = {"pipe", pipe_open, file_read, file_write, nullptr, nullptr, nullptr};

}  // namespace

namespace avformat_internal {

URLProtocol *file_protocol()
{
    return &file_record;
}

URLProtocol *pipe_protocol()
{
    return &pipe_record;
}

}  // namespace avformat_internal
