// The codec registry and the calls that drive a codec over a codec context.
#include <stdio.h>

#include "libavcodec/avcodec.h"
#include "registry_list.h"

namespace {

AVCodec *first_codec = nullptr;

}  // namespace

AV_EXPORT void register_avcodec(AVCodec *codec)
{
    if (!codec)
        return;
    avruntime::append_once(first_codec, codec);
}

AV_EXPORT AVCodec *avcodec_find_decoder(enum CodecID id)
{
    for (AVCodec *codec = first_codec; codec; codec = codec->next) {
        // Entries without a decode function are passed over even if their id matches; among the
        // rest the first in the list wins.
        if (codec->decode && codec->id == id)
            return codec;
    }
    return nullptr;
}

// Null starts the walk at the head, and null comes back after the last codec.
AV_EXPORT AVCodec *av_codec_next(AVCodec *codec) { return codec ? codec->next : first_codec; }

AV_EXPORT int avcodec_open(AVCodecContext *avctx, AVCodec *codec)
{
    // A set avctx->codec marks the context as open, so a second open is refused until
    // avcodec_close clears it.
    if (!avctx || !codec || avctx->codec)
        return AVERROR(EINVAL);
    avctx->priv_data = nullptr;
    if (codec->priv_data_size > 0) {
        avctx->priv_data = av_mallocz(static_cast<unsigned int>(codec->priv_data_size));
        if (!avctx->priv_data)
            return AVERROR_NOMEM;
    }
    // Set before init runs, so that init can reach its own codec through the context. If init
    // fails, both fields are undone and the context can be opened again; the codec's close is not
    // called, so init has to release whatever it took itself.
    avctx->codec = codec;
    const int result = codec->init ? codec->init(avctx) : 0;
    if (result < 0) {
        av_freep(&avctx->priv_data);
        avctx->codec = nullptr;
        return result;
    }
    return 0;
}

AV_EXPORT int avcodec_decode_audio(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr,
                                   uint8_t *buf, int buf_size)
{
    if (!avctx || !avctx->codec || !frame_size_ptr)
        return AVERROR(EINVAL);
    // The size is the buffer's capacity on entry and the output's length on return. It is zeroed
    // so that a refusal reports no output, then restored just before decode, which needs the
    // capacity.
    const int capacity = *frame_size_ptr;
    *frame_size_ptr = 0;
    if (buf_size < 0 || buf_size > capacity)
        return AVERROR_INVALIDDATA;
    if (!avctx->codec->decode)
        return AVERROR_NOTSUPP;
    *frame_size_ptr = capacity;
    return avctx->codec->decode(avctx, samples, frame_size_ptr, buf, buf_size);
}

AV_EXPORT int avcodec_decode_audio2(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr,
                                    uint8_t *buf, int buf_size)
{
    if (!avctx || !avctx->codec || !frame_size_ptr)
        return AVERROR(EINVAL);
    // Empty input reaches only codecs that hold frames back, which use it to hand out what is
    // left.
    if (buf_size == 0 && !(avctx->codec->capabilities & CODEC_CAP_DELAY)) {
        *frame_size_ptr = 0;
        return 0;
    }
    // Two bytes per 16-bit sample, so 2 channels of 4608 samples need 18432 bytes. The first
    // factor is widened so the product is not computed in int.
    const int64_t frame_bytes = static_cast<int64_t>(avctx->channels) * avctx->frame_size * 2;
    if (*frame_size_ptr < AVCODEC_MAX_AUDIO_FRAME_SIZE || *frame_size_ptr < FF_MIN_BUFFER_SIZE ||
        *frame_size_ptr < frame_bytes) {
        fprintf(stderr, "buffer smaller than AVCODEC_MAX_AUDIO_FRAME_SIZE\n");
        return -1;
    }
    if (!avctx->codec->decode)
        return AVERROR_NOTSUPP;
    return avctx->codec->decode(avctx, samples, frame_size_ptr, buf, buf_size);
}

AV_EXPORT int avcodec_audio_buffer_size(int packet_size)
{
    return packet_size > AVCODEC_MAX_AUDIO_FRAME_SIZE ? packet_size : AVCODEC_MAX_AUDIO_FRAME_SIZE;
}

AV_EXPORT int avcodec_close(AVCodecContext *avctx)
{
    if (!avctx)
        return AVERROR(EINVAL);
    // The codec's close runs first because it may still need priv_data. Clearing codec afterwards
    // makes a repeated call harmless; the context itself stays the caller's.
    if (avctx->codec && avctx->codec->close)
        avctx->codec->close(avctx);
    av_freep(&avctx->priv_data);
    av_freep(&avctx->coded_frame);
    avctx->codec = nullptr;
    return 0;
}

AV_EXPORT AVFrame *avcodec_alloc_frame(void) { return static_cast<AVFrame *>(av_mallocz(sizeof(AVFrame))); }
