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

// "-" is standard input, the runtime's "pipe:".
std::string url_of(const std::string &path);
bool is_folder(const std::string &path);
bool is_regular_file(const std::string &path);
// Whether `path` can be opened and read from its start again without taking
// bytes from anyone or blocking: a regular file, or a resource of another
// protocol; not standard input, a pipe, a FIFO or a device.
bool can_read_again(const std::string &path);

// Why the runtime could not open `path`: the runtime's file protocol answers
// every failure AVERROR(ENOENT), so the cause comes from the path itself.
// A no_such_file or cannot_open Status (call open), with the errno.
Status open_failure_cause(const std::string &path, int answer);

// The errno a read of `path` meets between `from` and `from + reach`,
// through the runtime as the failed call read it; 0 when those bytes read
// cleanly or cannot be read again. `read_again`, when given, says whether
// they were read again.
int read_failure_cause(const std::string &path, int64_t from, int64_t reach, bool *read_again = nullptr);

// The errno behind a read error of `context`'s byte reader, from its error
// field or, when that holds the protocol's bare -1, by reading its input
// again where the failed read began; 0 when unknown.
int packet_read_cause(AVFormatContext *context, bool *read_again = nullptr);

// No probe scored the file: each registered format's header reader is offered
// it in turn, as a named format would be, and the first that reads it wins.
// 0, or AVERROR_NOFMT when none takes it.
int open_by_trying_each_format(AVFormatContext **context, const std::string &path, const std::string &url);

// The reads of `context`'s input, when it is a SharedInput, fail once
// `bytes` more have been read (UINT64_MAX: never); false for other inputs.
bool set_read_budget(AVFormatContext *context, uint64_t bytes);
// The bytes read so far from `context`'s input when it is a SharedInput, else 0.
uint64_t bytes_read(AVFormatContext *context);

}  // namespace internal
}  // namespace host_session

#endif
