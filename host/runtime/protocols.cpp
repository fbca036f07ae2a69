// The protocol registry and the unbuffered URLContext calls.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "file_protocol.h"
#include "libavformat/avio.h"
#include "registry_list.h"

namespace {

// Keeps a linked list of protocols and routes each URLContext call to the callbacks of the
// protocol chosen when the context was opened. Registration and lookup hold this lock while they
// touch the list. url_open releases it before calling the protocol, so a slow open does not block
// other threads' lookups.
std::mutex registry_mutex;
URLProtocol *first_protocol = nullptr;

// Caller holds registry_mutex.
void append_locked(URLProtocol *protocol)
{
    avruntime::append_once(first_protocol, protocol);
}

// "file" and "pipe" are registered lazily so that loading the runtime runs no code.
void ensure_file_protocol_locked()
{
    // An empty list means the built-ins are still missing. Registration must therefore run this
    // before appending, or a caller's protocol would fill the head and keep "file" and "pipe" out.
    if (!first_protocol) {
        append_locked(avruntime::file_protocol());
        append_locked(avruntime::pipe_protocol());
    }
}

// The protocol named by the `length` bytes at `name`, or null.
URLProtocol *find_locked(const char *name, size_t length)
{
    ensure_file_protocol_locked();
    for (URLProtocol *p = first_protocol; p; p = p->next) {
        // `name` need not end at `length`, so the lengths are compared first; otherwise "fil"
        // would match "file".
        if (p->name && strlen(p->name) == length && strncmp(p->name, name, length) == 0)
            return p;
    }
    return nullptr;
}

}  // namespace

AV_EXPORT int register_protocol(URLProtocol *protocol)
{
    if (!protocol)
        return AVERROR(EINVAL);
    std::lock_guard<std::mutex> lock(registry_mutex);
    ensure_file_protocol_locked();
    append_locked(protocol);
    return 0;
}

AV_EXPORT URLProtocol *av_find_protocol(const char *name)
{
    if (!name)
        return nullptr;
    const char *colon = strchr(name, ':');
    std::lock_guard<std::mutex> lock(registry_mutex);
    // "pipe:1" is looked up by its first 4 bytes, "pipe"; a name without a colon is used whole.
    return find_locked(name, colon ? static_cast<size_t>(colon - name) : strlen(name));
}

AV_EXPORT int url_open(URLContext **h, const char *filename, int flags)
{
    if (!h)
        return AVERROR(EINVAL);
    *h = nullptr;
    if (!filename)
        return AVERROR(EINVAL);
    URLProtocol *protocol = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        const char *colon = strchr(filename, ':');
        if (colon && colon != filename)
            protocol = find_locked(filename, static_cast<size_t>(colon - filename));
        // No colon, a leading colon or an unknown prefix all fall back to the file protocol, so
        // "a:b" with no protocol "a" is opened as a file under its full name.
        if (!protocol)
            protocol = avruntime::file_protocol();
    }
    if (!protocol->url_open)
        return AVERROR(ENOSYS);

    URLContext *context = static_cast<URLContext *>(calloc(1, sizeof(URLContext)));
    if (!context)
        return AVERROR_NOMEM;
    context->filename = strdup(filename);
    if (!context->filename) {
        free(context);
        return AVERROR_NOMEM;
    }
    context->prot = protocol;
    context->flags = flags;
    const int result = protocol->url_open(context, filename, flags);
    // The context is freed here without url_close being called, and `*h` stays null.
    if (result < 0) {
        free(context->filename);
        free(context);
        return result;
    }
    *h = context;
    return 0;
}

AV_EXPORT int url_read(URLContext *h, unsigned char *buf, int size)
{
    if (!h || !h->prot->url_read)
        return AVERROR(ENOSYS);
    return h->prot->url_read(h, buf, size);
}

AV_EXPORT int url_write(URLContext *h, unsigned char *buf, int size)
{
    if (!h || !h->prot->url_write)
        return AVERROR(ENOSYS);
    return h->prot->url_write(h, buf, size);
}

AV_EXPORT offset_t url_seek(URLContext *h, offset_t pos, int whence)
{
    if (!h || !h->prot->url_seek)
        return AVERROR(ENOSYS);
    return h->prot->url_seek(h, pos, whence);
}

AV_EXPORT int url_close(URLContext *h)
{
    if (!h)
        return AVERROR(EINVAL);
    // The context is freed even when the protocol reports an error, so `h` is invalid after this
    // call whatever it returns.
    const int result = h->prot->url_close ? h->prot->url_close(h) : 0;
    free(h->filename);
    free(h);
    return result;
}

AV_EXPORT offset_t url_filesize(URLContext *h) { return url_seek(h, 0, AVSEEK_SIZE); }
