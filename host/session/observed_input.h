// A protocol that reads through another and shows each read to an
// observer as it passes, at its offset from the input's start: the one way
// to look at the bytes of an input that can be read only once (a pipe, a
// FIFO) while the host reads it.
#ifndef HOST_SESSION_OBSERVED_INPUT_H
#define HOST_SESSION_OBSERVED_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

struct AVFormatContext;

namespace host_session {

// Runs inside the input format's reads, under C callbacks: it must not throw.
using ByteObserver = std::function<void(uint64_t offset, const uint8_t *bytes, size_t size)>;

// The URL that opens `url` through the observing protocol, with every read
// shown to `observer`. A protocol's open gets nothing but the URL, so the
// URL carries the observer, which must outlive every open of it (the
// runtime may open an input more than once within one av_open_input_file,
// to read it again from the start).
std::string observed_url(const std::string &url, const ByteObserver &observer);

// Registers the observing protocol with the runtime, once: the session calls
// it before every open, observed or not, so that no open walks the runtime's
// protocol list while it grows.
void register_observing_protocol();

// Whether `url` names the observing protocol: a user's path that does is a
// file's name, never taken for an observed URL.
bool names_observing_protocol(const std::string &url);

// The reads of `context`'s input, when it was opened through an observed
// URL, are no longer shown to anyone.
void stop_observing(AVFormatContext *context);

}  // namespace host_session

#endif
