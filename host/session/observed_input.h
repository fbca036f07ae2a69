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

// `url` through the observing protocol, which is registered with the
// runtime when the program starts.
std::string observed_url(const std::string &url);

// While it lives, the observed URLs this thread opens report to `observer`;
// an observed URL opened without one is refused.
class ObservedOpens {
public:
    explicit ObservedOpens(const ByteObserver &observer);
    ~ObservedOpens();

    ObservedOpens(const ObservedOpens &) = delete;
    ObservedOpens &operator=(const ObservedOpens &) = delete;

private:
    const ByteObserver *outer_;
};

// The reads of `context`'s input, when it was opened through an observed
// URL, are no longer shown to anyone.
void stop_observing(AVFormatContext *context);

}  // namespace host_session

#endif
