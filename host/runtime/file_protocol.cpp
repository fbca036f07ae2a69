// "file": POSIX files, and "pipe": the standard descriptors. The descriptor
// is kept in URLContext.priv_data.
#include "file_protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avruntime {
namespace {

// sizeof counts the terminating zero, so the uses below subtract 1 to compare and skip just the 5
// visible characters.
const char file_prefix[] = "file:";

// The pointer's value is the descriptor itself and is never dereferenced. Descriptor 0 is stored
// as a null priv_data, so null does not mean closed.
int descriptor_of(URLContext *h) { return static_cast<int>(reinterpret_cast<intptr_t>(h->priv_data)); }

int file_open(URLContext *h, const char *filename, int flags)
{
    if (strncmp(filename, file_prefix, sizeof file_prefix - 1) == 0)
        filename += sizeof file_prefix - 1;
    // Write-only empties an existing file, while read-write keeps its contents; both create a
    // missing one.
    int open_flags = O_RDONLY;
    if (flags == URL_WRONLY)
        open_flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (flags == URL_RDWR)
        open_flags = O_RDWR | O_CREAT;
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into programs the process starts. The umask
        // still narrows 0666.
        fd = open(filename, open_flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return AVERROR(errno);
    h->priv_data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    struct stat st;
    // Pipes and sockets opened by path cannot seek either. If fstat fails the file counts as
    // seekable.
    h->is_streamed = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    return 0;
}

int file_read(URLContext *h, unsigned char *buf, int size)
{
    if (size < 0)
        return AVERROR(EINVAL);
    ssize_t count;
    do {
        count = read(descriptor_of(h), buf, static_cast<size_t>(size));
    } while (count < 0 && errno == EINTR);
    return count < 0 ? AVERROR(errno) : static_cast<int>(count);
}

// May write less than size; flush_output in aviobuf.cpp loops over the rest.
int file_write(URLContext *h, unsigned char *buf, int size)
{
    if (size < 0)
        return AVERROR(EINVAL);
    ssize_t count;
    do {
        count = write(descriptor_of(h), buf, static_cast<size_t>(size));
    } while (count < 0 && errno == EINTR);
    return count < 0 ? AVERROR(errno) : static_cast<int>(count);
}

offset_t file_seek(URLContext *h, offset_t pos, int whence)
{
    // The size comes from fstat, so asking for it does not move the file offset.
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        if (fstat(descriptor_of(h), &st) != 0)
            return AVERROR(errno);
        return st.st_size;
    }
    const off_t result = lseek(descriptor_of(h), pos, whence);
    return result < 0 ? AVERROR(errno) : result;
}

int file_close(URLContext *h)
{
    // Not retried on EINTR: on Linux the descriptor is released either way.
    return close(descriptor_of(h)) == 0 ? 0 : AVERROR(errno);
}

URLProtocol file_protocol_record = {
    "file", file_open, file_read, file_write, file_seek, file_close, nullptr,
};

int pipe_open(URLContext *h, const char *, int flags)
{
    // The name is ignored, and every mode other than URL_WRONLY, URL_RDWR included, gets standard
    // input.
    const int fd = flags == URL_WRONLY ? STDOUT_FILENO : STDIN_FILENO;
    h->priv_data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    h->is_streamed = 1;
    return 0;
}

// The descriptors belong to the process, not to the context.
int pipe_close(URLContext *) { return 0; }

// Reading and writing are shared with "file" because both keep the descriptor in priv_data the
// same way.
URLProtocol pipe_protocol_record = {
    "pipe", pipe_open, file_read, file_write, nullptr, pipe_close, nullptr,
};

}  // namespace

URLProtocol *file_protocol() { return &file_protocol_record; }

URLProtocol *pipe_protocol() { return &pipe_protocol_record; }

}  // namespace avruntime
