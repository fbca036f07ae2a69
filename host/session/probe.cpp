// Probing: the scores the host's first probe round gives a file, and the
// fallback of offering a file no probe claims to each header reader.
#include <errno.h>
#include <string.h>

#include <vector>

#include "ffmpeg_api.h"
#include "internal_inputs.h"
#include "session_internal.h"

namespace host_session {
namespace {

// The host's first probe round: 2,048 bytes and 32 zeroed bytes after them.
constexpr int kProbeBytes = 2048;
constexpr int kProbePadding = 32;

}  // namespace

namespace internal {

// Offers the input to the file-reading formats in registration order and stops at the first that
// opens it. The errors of single attempts are dropped; when none succeeds the answer is
// AVERROR_NOFMT, with a null context.
int open_by_trying_each_format(AVFormatContext **context, const std::string &path, const std::string &url)
{
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        if (format->flags & AVFMT_NOFILE)
            continue;  // it would not read the file at all
        // Naming the format skips the runtime's probe, and opening by URL makes every attempt
        // start from the first byte.
        if (av_open_input_file(context, url.c_str(), format, 0, nullptr) == 0) {
            av_log(nullptr, AV_LOG_INFO,
                   "%s: no input format recognised the file by its first bytes; opened it with %s, "
                   "the first whose header reader took it\n",
                   path.c_str(), format->name ? format->name : "?");
            return 0;
        }
    }
    *context = nullptr;
    return AVERROR_NOFMT;
}

// Reads through `url`; `path` serves only to find the cause of a failed open.
ProbeResult probe_url(const std::string &path, const std::string &url)
{
    ProbeResult result;
    register_protocols();
    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    const int opened = url_fopen(&pb, url.c_str(), URL_RDONLY);
    if (opened < 0) {
        result.status = open_failure_cause(path, opened);
        result.status.call = Call::probe;
        return result;
    }
    std::vector<unsigned char> bytes(kProbeBytes + kProbePadding, 0);
    // Cleared first and saved before url_fclose, which may change it, so the value belongs to this
    // read.
    errno = 0;
    const int size = get_buffer(&pb, bytes.data(), kProbeBytes);
    const int saved = errno;
    const int error = url_ferror(&pb);
    url_fclose(&pb);
    if (error != 0) {
        result.status = failure(ErrorKind::read_error, Call::probe, error);
        // A code of -5 gives errno 5, but -1 is also the general failure answer, so the saved
        // errno stands in for it.
        result.status.system_error = error < -1 ? -error : saved;
        return result;
    }

    AVProbeData data;
    data.filename = url.c_str();
    data.buf = bytes.data();
    // Counts only bytes read: a 100-byte file gives 100, and the zeros after it stay outside the
    // size.
    data.buf_size = size;
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        ProbeScore score;
        score.format = format->name ? format->name : "";
        // A format without a probe function is still listed, with score 0.
        score.score = format->read_probe ? format->read_probe(&data) : 0;
        result.scores.push_back(score);
    }
    // The runtime makes its own choice here, not taken from the scores above; the 1 says the file
    // is open, which rules out AVFMT_NOFILE formats.
    const AVInputFormat *winner = av_probe_input_format(&data, 1);
    if (winner)
        result.winner = winner->name ? winner->name : "";
    return result;
}

}  // namespace internal

ProbeResult probe(const std::string &path)
{
    // Checked first because a folder can open for reading on POSIX systems and fail only at the
    // read.
    if (internal::is_folder(path)) {
        ProbeResult result;
        result.status = internal::failure(ErrorKind::cannot_open, Call::probe, AVERROR(EISDIR));
        result.status.system_error = EISDIR;
        return result;
    }
    return internal::probe_url(path, internal::url_of(path));
}

ProbeResult probe(const RuntimeUrl &resource)
{
    return internal::probe_url(resource.url, resource.url);
}

}  // namespace host_session
