/*
 * Passes an input's bytes from an inner URLContext to the runtime and reports each successful read
 * with its offset. ObservedOpens sets the thread's observer, observed_open stores that pointer
 * beside the inner context, and reads use the stored copy from then on. Reads can therefore keep
 * reporting after the ObservedOpens is gone, until stop_observing clears the pointer; the observer
 * must live that long.
 */
#include "observed_input.h"

#include <string.h>

#include <new>

#include "ffmpeg_api.h"

namespace host_session {
namespace {

constexpr char kPrefix[] = "observed:";

// The opens on this thread report here. A protocol's open gets nothing but
// the URL, and the runtime may open an input more than once within one
// av_open_input_file (to read it again from the start).
thread_local const ByteObserver *current_observer = nullptr;

struct Observed {
    URLContext *inner = nullptr;
    const ByteObserver *observer = nullptr;
    uint64_t position = 0;
};

Observed *observed_of(URLContext *h)
{
    return static_cast<Observed *>(h->priv_data);
}

int observed_open(URLContext *h, const char *filename, int flags)
{
    if (!current_observer || (flags & (URL_WRONLY | URL_RDWR)))
        return AVERROR(EINVAL);
    Observed *observed = new (std::nothrow) Observed;
    if (!observed)
        return AVERROR(ENOMEM);
    // sizeof counts the terminating NUL, so this skips exactly the nine characters of the prefix:
    // "observed:pipe:" opens "pipe:".
    const int opened = url_open(&observed->inner, filename + sizeof kPrefix - 1, flags);
    if (opened < 0) {
        delete observed;
        return opened;
    }
    observed->observer = current_observer;
    h->is_streamed = observed->inner->is_streamed;
    h->max_packet_size = observed->inner->max_packet_size;
    h->priv_data = observed;
    return 0;
}

int observed_read(URLContext *h, unsigned char *buf, int size)
{
    Observed *observed = observed_of(h);
    const int read = url_read(observed->inner, buf, size);
    if (read > 0) {
        if (observed->observer)
            (*observed->observer)(observed->position, buf, static_cast<size_t>(read));
        observed->position += static_cast<uint64_t>(read);
    }
    return read;
}

offset_t observed_seek(URLContext *h, offset_t pos, int whence)
{
    Observed *observed = observed_of(h);
    const offset_t answer = url_seek(observed->inner, pos, whence);
    // A size query moves nothing, so its answer must not become the offset: asking a 5,000-byte
    // input at offset 2,048 leaves 2,048. Otherwise the answer is used, not `pos`, which may be
    // relative.
    if (whence != AVSEEK_SIZE && answer >= 0)
        observed->position = static_cast<uint64_t>(answer);
    return answer;
}

int observed_close(URLContext *h)
{
    Observed *observed = observed_of(h);
    const int closed = url_close(observed->inner);
    delete observed;
    return closed;
}

URLProtocol observed_protocol = {"observed",    observed_open,  observed_read, nullptr,
                                 observed_seek, observed_close, nullptr};

// Before main, so that no thread walks the protocol list while it grows.
struct Registration {
    Registration() { register_protocol(&observed_protocol); }
} registration;

}  // namespace

std::string observed_url(const std::string &url)
{
    return kPrefix + url;
}

// Keeps the previous observer so that nested scopes restore it in reverse order.
ObservedOpens::ObservedOpens(const ByteObserver &observer) : outer_(current_observer)
{
    current_observer = &observer;
}

ObservedOpens::~ObservedOpens()
{
    current_observer = outer_;
}

void stop_observing(AVFormatContext *context)
{
    URLContext *h = url_fileno(&context->pb);
    // Only this protocol's priv_data is an Observed; the cast would be wrong for another.
    if (h && h->prot == &observed_protocol)
        observed_of(h)->observer = nullptr;
}

}  // namespace host_session
