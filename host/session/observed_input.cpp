/*
 * Puts a pass-through protocol in front of another URL, so that an observer sees the bytes as the
 * input format reads them. observed_url packs the observer's address and the inner URL into one
 * name, which the open callback takes apart again to open the inner input. From then on reads,
 * seeks and the close go to that input, while a per-open position supplies the offsets the
 * observer is shown. The observer must stay alive until the input is closed or stop_observing has
 * cleared it.
 */
#include "observed_input.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>

#include "ffmpeg_api.h"

namespace host_session {
namespace {

// "observed:" POINTER ":" URL: the observer's address as printf's %p gives
// it, which scanf's %p reads back to the same pointer.
constexpr char kPrefix[] = "observed:";

struct Observed {
    URLContext *inner = nullptr;
    const ByteObserver *observer = nullptr;
    uint64_t position = 0;
};

Observed *observed_of(URLContext *h)
{
    return static_cast<Observed *>(h->priv_data);
}

// The observer and the inner URL an observed URL carries; false for a URL
// not made by observed_url.
bool parse_url(const char *url, const ByteObserver **observer, const char **inner)
{
    if (strncmp(url, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    const char *pointer = url + sizeof kPrefix - 1;
    // The first colon ends the pointer, so the inner URL keeps its own: "observed:0x7f10:file:a"
    // gives "file:a".
    const char *colon = strchr(pointer, ':');
    if (!colon)
        return false;
    void *address = nullptr;
    if (sscanf(pointer, "%p", &address) != 1 || !address)
        return false;
    *observer = static_cast<const ByteObserver *>(address);
    *inner = colon + 1;
    return true;
}

int observed_open(URLContext *h, const char *filename, int flags)
{
    const ByteObserver *observer = nullptr;
    const char *inner = nullptr;
    if ((flags & (URL_WRONLY | URL_RDWR)) || !parse_url(filename, &observer, &inner))
        return AVERROR(EINVAL);
    Observed *observed = new (std::nothrow) Observed;
    if (!observed)
        return AVERROR(ENOMEM);
    // The inner open's error goes back unchanged, so the session can still tell a missing file
    // from a header that failed.
    const int opened = url_open(&observed->inner, inner, flags);
    if (opened < 0) {
        delete observed;
        return opened;
    }
    observed->observer = observer;
    // The outer context must look as seekable as the inner one, since the session's own seekable
    // answer rests on this flag.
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
        // The position advances even once the observer is cleared; errors and empty reads leave it
        // alone.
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
    // AVSEEK_SIZE asks for the length and moves nothing: at position 2048 of a 5000-byte input,
    // storing its answer would report the next read at 5000.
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

}  // namespace

void register_observing_protocol()
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_protocol(&observed_protocol); });
}

std::string observed_url(const std::string &url, const ByteObserver &observer)
{
    register_observing_protocol();
    char pointer[32];
    snprintf(pointer, sizeof pointer, "%p", static_cast<const void *>(&observer));
    return kPrefix + std::string(pointer) + ":" + url;
}

bool names_observing_protocol(const std::string &url)
{
    return url.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
}

void stop_observing(AVFormatContext *context)
{
    URLContext *h = url_fileno(&context->pb);
    // Only under this protocol is priv_data an Observed, so the check must come before the cast.
    if (h && h->prot == &observed_protocol)
        observed_of(h)->observer = nullptr;
}

}  // namespace host_session
