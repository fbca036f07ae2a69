// The "shared" protocol: positioned reads of a descriptor a SharedInput
// holds. It answers as the runtime's file protocol does where a format can
// tell (-1 and the errno on failure, AVSEEK_SIZE refused as lseek refuses
// it), so the plug-in reads it as it reads a file.
#include "shared_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>

#include "ffmpeg_api.h"
#include "session_internal.h"

namespace host_session {
namespace {

constexpr char kPrefix[] = "shared:";

// The open inputs by number: a URL names one only while it is open, so a
// stale URL is refused rather than read from a descriptor reused since.
struct Inputs {
    std::mutex mutex;
    std::map<uint64_t, int> descriptors;
    uint64_t next = 1;
};

Inputs &inputs()
{
    static Inputs all;
    return all;
}

struct Reader {
    int descriptor = -1;
    int64_t position = 0;
    uint64_t bytes_read = 0;
    uint64_t budget = UINT64_MAX;  // reads fail once bytes_read reaches it
};

Reader *reader_of(URLContext *h)
{
    return static_cast<Reader *>(h->priv_data);
}

int shared_open(URLContext *h, const char *filename, int flags)
{
    if (flags & (URL_WRONLY | URL_RDWR))
        return AVERROR(EINVAL);
    char *end = nullptr;
    const unsigned long long id = strtoull(filename + sizeof kPrefix - 1, &end, 10);
    int descriptor = -1;
    {
        Inputs &all = inputs();
        std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.descriptors.find(id);
        if (end && *end == ':' && found != all.descriptors.end())
            descriptor = found->second;
    }
    if (descriptor < 0)
        return AVERROR(EBADF);
    Reader *reader = new (std::nothrow) Reader;
    if (!reader)
        return AVERROR(ENOMEM);
    reader->descriptor = descriptor;
    h->priv_data = reader;
    return 0;
}

int shared_read(URLContext *h, unsigned char *buf, int size)
{
    Reader *reader = reader_of(h);
    if (reader->bytes_read >= reader->budget) {
        errno = EIO;
        return -1;
    }
    ssize_t got;
    do
        got = pread(reader->descriptor, buf, static_cast<size_t>(size), reader->position);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        reader->position += got;
        reader->bytes_read += static_cast<uint64_t>(got);
    }
    return static_cast<int>(got);
}

offset_t shared_seek(URLContext *h, offset_t pos, int whence)
{
    Reader *reader = reader_of(h);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: base = reader->position; break;
    case SEEK_END: {
        struct stat st;
        if (fstat(reader->descriptor, &st) != 0)
            return -1;
        base = st.st_size;
        break;
    }
    default: errno = EINVAL; return -1;  // AVSEEK_SIZE among them, as lseek answers it
    }
    if ((pos < 0 && base < INT64_MIN - pos) || (pos > 0 && base > INT64_MAX - pos) || base + pos < 0) {
        errno = EINVAL;
        return -1;
    }
    reader->position = base + pos;
    return reader->position;
}

int shared_close(URLContext *h)
{
    delete reader_of(h);
    return 0;
}

URLProtocol shared_protocol = {"shared",    shared_open,  shared_read, nullptr,
                               shared_seek, shared_close, nullptr};

// Before main, so that no thread walks the protocol list while it grows.
struct Registration {
    Registration() { register_protocol(&shared_protocol); }
} registration;

Reader *shared_reader(AVFormatContext *context)
{
    URLContext *h = context ? url_fileno(&context->pb) : nullptr;
    return h && h->prot == &shared_protocol ? reader_of(h) : nullptr;
}

}  // namespace

SharedInput::~SharedInput()
{
    if (descriptor_ < 0)
        return;
    {
        Inputs &all = inputs();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.descriptors.erase(strtoull(url_.c_str() + sizeof kPrefix - 1, nullptr, 10));
    }
    ::close(descriptor_);
}

Status SharedInput::open(const std::string &path)
{
    using internal::failure;
    if (descriptor_ >= 0)
        return failure(ErrorKind::cannot_open, Call::open, AVERROR(EBUSY));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    int cause = descriptor < 0                ? errno
                : fstat(descriptor, &st) != 0 ? errno
                : !S_ISREG(st.st_mode)        ? EINVAL
                                              : 0;
    if (cause == 0) {
        try {
            Inputs &all = inputs();
            std::lock_guard<std::mutex> lock(all.mutex);
            const uint64_t id = all.next++;
            // The path follows the number, so that a probe that looks at
            // the name's extension sees the file's.
            url_ = kPrefix + std::to_string(id) + ":" + path;
            all.descriptors[id] = descriptor;
        } catch (const std::bad_alloc &) {
            cause = ENOMEM;
        }
    }
    if (cause != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        url_.clear();
        Status status = failure(cause == ENOENT   ? ErrorKind::no_such_file
                                : cause == ENOMEM ? ErrorKind::out_of_memory
                                                  : ErrorKind::cannot_open,
                                Call::open, AVERROR(cause));
        status.system_error = cause;
        return status;
    }
    descriptor_ = descriptor;
    path_ = path;
    return Status();
}

bool can_share(const std::string &path)
{
    return internal::is_regular_file(path);
}

namespace internal {

bool set_read_budget(AVFormatContext *context, uint64_t bytes)
{
    Reader *reader = shared_reader(context);
    if (!reader)
        return false;
    reader->budget = bytes == UINT64_MAX || reader->bytes_read > UINT64_MAX - bytes
                         ? UINT64_MAX
                         : reader->bytes_read + bytes;
    return true;
}

uint64_t bytes_read(AVFormatContext *context)
{
    const Reader *reader = shared_reader(context);
    return reader ? reader->bytes_read : 0;
}

}  // namespace internal
}  // namespace host_session
