// Packets own their payload through `destruct`: av_free_packet, inline in
// the callers, calls it.
#include <string.h>

#include "internal.h"

// Builds packets that either borrow their payload or own it, with destruct recording which.
// av_init_packet starts a packet as borrowing; av_new_packet and av_dup_packet switch it to the
// freeing destructor once a padded buffer is allocated. av_get_packet fills such a buffer from a
// stream.
void av_destruct_packet_nofree(AVPacket *pkt)
{
    pkt->data = nullptr;
    pkt->size = 0;
}

void av_destruct_packet(AVPacket *pkt)
{
    av_free(pkt->data);
    pkt->data = nullptr;
    pkt->size = 0;
}

void av_init_packet(AVPacket *pkt)
{
    pkt->pts = AV_NOPTS_VALUE;
    pkt->dts = AV_NOPTS_VALUE;
    pkt->pos = -1;
    pkt->duration = 0;
    pkt->flags = 0;
    pkt->stream_index = 0;
    pkt->destruct = av_destruct_packet_nofree;
}

namespace {

// The payload plus its zeroed padding; NULL when size + padding overflows
// as an unsigned number or memory is short.
uint8_t *padded_copy_space(int size)
{
    const unsigned int padded = static_cast<unsigned int>(size) + FF_INPUT_BUFFER_PADDING_SIZE;
    // A size of -1 becomes 4294967295, so adding the padding wraps to a smaller number and is
    // refused.
    if (static_cast<unsigned int>(size) > padded)
        return nullptr;
    uint8_t *data = static_cast<uint8_t *>(av_malloc(padded));
    if (data)
        memset(data + size, 0, FF_INPUT_BUFFER_PADDING_SIZE);
    return data;
}

}  // namespace

int av_new_packet(AVPacket *pkt, int size)
{
    uint8_t *data = padded_copy_space(size);
    if (!data)
        return AVERROR_NOMEM;
    // Must come before the assignments below, because it resets destruct to the non-freeing one.
    av_init_packet(pkt);
    pkt->data = data;
    pkt->size = size;
    pkt->destruct = av_destruct_packet;
    return 0;
}

int av_dup_packet(AVPacket *pkt)
{
    if (pkt->destruct == av_destruct_packet)
        return 0;
    uint8_t *data = padded_copy_space(pkt->size);
    if (!data)
        return AVERROR_NOMEM;
    if (pkt->size > 0)
        memcpy(data, pkt->data, static_cast<size_t>(pkt->size));
    // The previous buffer is left alone, since this packet did not own it.
    pkt->data = data;
    pkt->destruct = av_destruct_packet;
    return 0;
}

int av_get_packet(ByteIOContext *s, AVPacket *pkt, int size)
{
    int result = av_new_packet(pkt, size);
    if (result < 0)
        return result;
    // Taken before the read moves the position.
    pkt->pos = url_ftell(s);
    result = get_buffer(s, pkt->data, size);
    // Reading nothing also frees the payload, yet returns 0.
    if (result <= 0)
        av_free_packet(pkt);
    else
        pkt->size = result;
    return result;
}
