// The kinds of the runtime's and the formats' answers, and the system's
// causes behind them, found from the resource after the answer.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "ffmpeg_api.h"
#include "session_internal.h"

namespace host_session {
namespace {

// The end of the stream, as the format's packet reader answers it.
constexpr int kEndOfStream = -1;
constexpr int kReadChunk = 65536;

// A byte context's error field as an errno: an AVERROR code, or the file
// protocol's bare -1, which the errno of that read explains.
int errno_of(int error, int saved_errno)
{
    if (error < -1)
        return -error;
    return saved_errno;
}

}  // namespace

namespace internal {

Status failure(ErrorKind kind, Call call, int code)
{
    Status status;
    status.kind = kind;
    status.call = call;
    status.code = code;
    return status;
}

Status open_failure_cause(const std::string &path, int answer)
{
    // A protocol that answers its own cause is taken at its word.
    int cause = answer == AVERROR(ENOENT) ? 0 : -answer;
    if (cause == 0) {
        // stat needs no descriptor: it tells a missing file even when the
        // process has none left.
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            cause = errno;
        } else {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                cause = errno;
            else
                close(fd);  // it opens now: the cause is gone (a descriptor freed since)
        }
    }
    Status status =
        failure(cause == ENOENT ? ErrorKind::no_such_file : ErrorKind::cannot_open, Call::open, answer);
    status.system_error = cause;
    return status;
}

int read_failure_cause(const std::string &reread_url, int64_t from, int64_t reach, bool *read_again)
{
    if (read_again)
        *read_again = false;
    if (reread_url.empty())
        return 0;
    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    // Out of memory the bytes cannot be read again, and memory is the cause
    // to tell: the failed call most likely ran out of it too.
    const int opened = url_fopen(&pb, reread_url.c_str(), URL_RDONLY);
    if (opened < 0)
        return opened == AVERROR(ENOMEM) ? ENOMEM : 0;
    std::vector<unsigned char> chunk;
    try {
        chunk.resize(kReadChunk);
    } catch (const std::bad_alloc &) {
        url_fclose(&pb);
        return ENOMEM;
    }
    int cause = 0;
    if (from == 0 || url_fseek(&pb, from, SEEK_SET) == from) {
        if (read_again)
            *read_again = true;
        for (int64_t done = 0; done < reach;) {
            errno = 0;
            const int got = get_buffer(&pb, chunk.data(), kReadChunk);
            const int saved = errno;
            if (url_ferror(&pb) != 0) {
                cause = errno_of(url_ferror(&pb), saved);
                break;
            }
            if (got <= 0)
                break;
            done += got;
        }
    }
    url_fclose(&pb);
    return cause;
}

int packet_read_cause(AVFormatContext *context, const std::string &reread_url, bool *read_again)
{
    if (read_again)
        *read_again = false;
    const int error = url_ferror(&context->pb);
    if (error < -1)
        return -error;
    // The failed read began where the bytes already delivered end.
    return read_failure_cause(reread_url, context->pb.pos, kReadChunk, read_again);
}

}  // namespace internal

std::string status_facts(const Status &status)
{
    static const char *const kinds[] = {
        "none",       "unknown_format", "no_such_file",  "cannot_open",   "not_recognised", "bad_header",
        "no_stream",  "no_decoder",     "codec_failed",  "codec_overran", "damaged_data",   "format_change",
        "read_error", "out_of_memory",  "cut_short",     "seek_failed",   "cannot_go_back", "rate_unknown",
        "past_end",   "not_open",       "input_changed", "other"};
    static const char *const calls[] = {"none", "open",   "probe", "open_codec",
                                        "read", "decode", "seek",  "rewind"};
    static_assert(sizeof kinds / sizeof kinds[0] == static_cast<size_t>(ErrorKind::other) + 1,
                  "a name per kind");
    static_assert(sizeof calls / sizeof calls[0] == static_cast<size_t>(Call::rewind) + 1, "a name per call");
    std::string facts = kinds[static_cast<size_t>(status.kind)];
    facts += std::string(" call=") + calls[static_cast<size_t>(status.call)] +
             " code=" + std::to_string(status.code);
    if (status.system_error != 0)
        facts += " errno=" + std::to_string(status.system_error);
    if (!status.format.empty())
        facts += " format=" + status.format;
    if (status.after_seek)
        facts += " after_seek";
    if (status.kind == ErrorKind::past_end || status.after_seek || status.call == Call::seek)
        facts += " sample=" + std::to_string(status.sample);
    return facts;
}

Status packet_read_status(int answer)
{
    using internal::failure;
    if (answer >= 0 || answer == kEndOfStream)
        return Status();
    switch (answer) {
    case AVERROR_INVALIDDATA: return failure(ErrorKind::damaged_data, Call::read, answer);
    case AVERROR_NOTSUPP: return failure(ErrorKind::format_change, Call::read, answer);
    case AVERROR_IO: return failure(ErrorKind::read_error, Call::read, answer);
    case AVERROR_NOMEM: return failure(ErrorKind::out_of_memory, Call::read, answer);
    default: return failure(ErrorKind::other, Call::read, answer);
    }
}

}  // namespace host_session
