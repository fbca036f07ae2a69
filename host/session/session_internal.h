// What the session's parts share: building a failed Status, the runtime's
// name for a path, and the causes found from the resource after a failure.
#ifndef HOST_SESSION_SESSION_INTERNAL_H
#define HOST_SESSION_SESSION_INTERNAL_H

#include <stdint.h>

#include <string>

#include "host_session.h"

struct AVFormatContext;

namespace host_session {
namespace internal {

Status failure(ErrorKind kind, Call call, int code);

// The runtime's name for a user's path when it is read as it is: "pipe:"
// for "-" (standard input), else "file:PATH", whatever the path's prefix.
std::string url_of(const std::string &path);
bool is_folder(const std::string &path);
bool is_regular_file(const std::string &path);
// Whether `path` is an input that can be read only once: standard input
// ("-"), a FIFO, a pipe, a device, a socket.
bool is_read_once(const std::string &path);
// Whether `path` can be opened and read from its start again without taking
// bytes from anyone or blocking: a regular file.
bool can_read_again(const std::string &path);

// Why the runtime could not open `path`: the runtime's file protocol answers
// every failure AVERROR(ENOENT), so the cause comes from the path itself.
// A no_such_file or cannot_open Status (call open), with the errno.
Status open_failure_cause(const std::string &path, int answer);

// The errno a read of `reread_url` (a URL that reads the input again from
// its start; "" when there is none) meets between `from` and `from + reach`,
// through the runtime as the failed call read it; 0 when those bytes read
// cleanly or cannot be read again. `read_again`, when given, says whether
// they were read again.
int read_failure_cause(const std::string &reread_url, int64_t from, int64_t reach,
                       bool *read_again = nullptr);

// The errno behind a read error of `context`'s byte reader, from its error
// field or, when that holds the protocol's bare -1, by reading its input
// again through `reread_url` where the failed read began; 0 when unknown.
int packet_read_cause(AVFormatContext *context, const std::string &reread_url, bool *read_again = nullptr);

// No probe scored the input: each registered format's header reader is
// offered `url` in turn, as a named format would be, and the first that
// reads it wins. `url` must read from the input's start at every open.
// 0, or AVERROR_NOFMT when none takes it.
int open_by_trying_each_format(AVFormatContext **context, const std::string &path, const std::string &url);

// The scores of the first bytes `url` reads; `path` is what causes are
// found from.
ProbeResult probe_url(const std::string &path, const std::string &url);

}  // namespace internal
}  // namespace host_session

#endif
