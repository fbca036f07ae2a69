// Protocols and the unbuffered URLContext calls.
#include <ctype.h>
#include <stddef.h>
#include <string.h>

#include "../registry_list.h"
#include "internal.h"

// Picks a protocol from the list by the URL's prefix, allocates a context for it and forwards
// reads, writes, seeks and closing to its callbacks. url_open creates the context and url_close
// frees it, so the other calls are valid only between the two.
URLProtocol *first_protocol = nullptr;

namespace {

int no_interrupt(void)
{
    return 0;
}

// The protocol name of a URL: its letters before ':'. Anything else, or a
// single letter (a drive), names a plain file.
void protocol_name(const char *filename, char *name, size_t capacity)
{
    size_t length = 0;
    const char *p = filename;
    for (; *p != '\0' && *p != ':'; ++p) {
        if (!isalpha(static_cast<unsigned char>(*p)))
            break;
        // Letters beyond the capacity are dropped, which keeps one byte for the terminator.
        if (length + 1 < capacity)
            name[length++] = *p;
    }
    // "pipe:" gives "pipe", while "C:\a.avi" has one letter and "clip.avi" stops at the dot, so
    // both give "file".
    if (*p != ':' || length <= 1) {
        strcpy(name, "file");
        return;
    }
    name[length] = '\0';
}

}  // namespace

URLInterruptCB *url_interrupt_cb = no_interrupt;

int register_protocol(URLProtocol *protocol)
{
    avruntime::append_record(first_protocol, protocol);
    return 0;
}

int url_open(URLContext **h, const char *filename, int flags)
{
    char name[128];
    protocol_name(filename, name, sizeof name);
    URLProtocol *protocol = first_protocol;
    while (protocol && strcmp(name, protocol->name) != 0)
        protocol = protocol->next;
    if (!protocol) {
        *h = nullptr;
        return AVERROR(ENOENT);
    }
    // The name is stored inline after the record's first 32 bytes.
    const size_t length = strlen(filename);
    URLContext *context =
        static_cast<URLContext *>(av_malloc(static_cast<unsigned int>(sizeof(URLContext) + length + 1)));
    if (!context) {
        *h = nullptr;
        return AVERROR(ENOMEM);
    }
    memcpy(reinterpret_cast<char *>(context) + offsetof(URLContext, filename), filename, length + 1);
    // Filled in before the protocol's open, which may change them: pipe_open sets is_streamed to
    // 1.
    context->prot = protocol;
    context->flags = flags;
    context->is_streamed = 0;
    context->max_packet_size = 0;
    context->priv_data = nullptr;
    const int result = protocol->url_open(context, filename, flags);
    // The protocol's close is not called here, so a failing open must release what it acquired.
    if (result < 0) {
        av_free(context);
        *h = nullptr;
        return result;
    }
    *h = context;
    return 0;
}

int url_read(URLContext *h, unsigned char *buf, int size)
{
    if (h->flags & URL_WRONLY)
        return AVERROR_IO;
    return h->prot->url_read(h, buf, size);
}

int url_write(URLContext *h, unsigned char *buf, int size)
{
    if (!(h->flags & (URL_WRONLY | URL_RDWR)))
        return AVERROR_IO;
    // Zero means no limit. A larger write is refused, not split; url_fopen therefore sizes its
    // buffer to this value.
    if (h->max_packet_size && size > h->max_packet_size)
        return AVERROR_IO;
    return h->prot->url_write(h, buf, size);
}

offset_t url_seek(URLContext *h, offset_t pos, int whence)
{
    if (!h->prot->url_seek)
        return AVERROR(EPIPE);
    return h->prot->url_seek(h, pos, whence);
}

int url_close(URLContext *h)
{
    const int result = h->prot->url_close ? h->prot->url_close(h) : 0;
    // The context is freed even when the protocol reports a failed close, so h must not be used
    // again.
    av_free(h);
    return result;
}

offset_t url_filesize(URLContext *h)
{
    offset_t size = url_seek(h, 0, AVSEEK_SIZE);
    if (size >= 0)
        return size;
    // Protocols that cannot answer the size directly: seek to the last byte
    // and back.
    const offset_t position = url_seek(h, 0, SEEK_CUR);
    // In a 1000-byte file this lands on 999, hence the 1 added below.
    size = url_seek(h, -1, SEEK_END);
    if (size < 0)
        return size;
    url_seek(h, position, SEEK_SET);
    return size + 1;
}
