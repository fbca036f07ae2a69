// Packets own their data through `destruct`, so data a format points at
// without allocating it is never freed by av_free_packet.
#include <limits.h>
#include <string.h>

#include "libavformat/avformat.h"

namespace {

// Zeroed bytes after the data, for readers that look a little past the end.
const int packet_padding = 16;

void free_packet_data(AVPacket *pkt)
{
    av_free(pkt->data);
    pkt->data = nullptr;
    pkt->size = 0;
}

}  // namespace

AV_EXPORT void av_init_packet(AVPacket *pkt)
{
    memset(pkt, 0, sizeof *pkt);
    pkt->pts = AV_NOPTS_VALUE;
    pkt->dts = AV_NOPTS_VALUE;
}

AV_EXPORT int av_new_packet(AVPacket *pkt, int size)
{
    av_init_packet(pkt);
    if (size < 0 || size > INT_MAX - packet_padding)
        return AVERROR_NOMEM;
    uint8_t *data = static_cast<uint8_t *>(av_malloc(static_cast<unsigned int>(size + packet_padding)));
    if (!data)
        return AVERROR_NOMEM;
    memset(data + size, 0, packet_padding);
    pkt->data = data;
    pkt->size = size;
    pkt->destruct = free_packet_data;
    return 0;
}

AV_EXPORT void av_free_packet(AVPacket *pkt)
{
    if (!pkt)
        return;
    if (pkt->destruct)
        pkt->destruct(pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    pkt->destruct = nullptr;
}
