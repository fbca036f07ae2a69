// The pass-through codec: the demuxer's packets already hold interleaved PCM,
// so decoding is a copy into the host's output buffer.
#include <string.h>

#include "flac_plugin.h"

namespace {

// The frame size the host is told to expect, in samples per channel.
constexpr int kFrameSize = 4608;

int flac_decode_init(AVCodecContext *avctx)
{
    avctx->frame_size = kFrameSize;
    // Two bytes per channel whatever the depth, as hosts of this plug-in expect.
    avctx->block_align = avctx->channels * 2;
    avctx->coded_frame = avcodec_alloc_frame();
    if (avctx->coded_frame == nullptr)
        return AVERROR_NOMEM;
    avctx->coded_frame->key_frame = 1;
    return 0;
}

// Bytes of one interleaved sample of all channels: the demuxer put the depth
// on the stream (8 bits as one byte, 16 as two).
int sample_bytes_of(const AVCodecContext *avctx)
{
    const int channels = avctx->channels > 0 ? avctx->channels : 1;
    return channels * (avctx->bits_per_sample == 8 ? 1 : 2);
}

// *outdata_size holds the host's buffer size on entry. As much of the packet
// as fits, in whole samples, is copied; the answer is the input consumed, and
// the host calls again for the rest. A trailing piece of a sample, which the
// demuxer never makes, is consumed without being copied.
int flac_decode_frame(AVCodecContext *avctx, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    const int capacity = *outdata_size > 0 ? *outdata_size : 0;
    *outdata_size = 0;
    if (buf_size < 0)
        return -1;
    if (buf_size == 0)
        return 0;
    const int sample_bytes = sample_bytes_of(avctx);
    const int whole = buf_size / sample_bytes * sample_bytes;
    if (whole <= capacity) {
        if (whole > 0)
            memcpy(outdata, buf, static_cast<size_t>(whole));
        *outdata_size = whole;
        return buf_size;
    }
    const int fits = capacity / sample_bytes * sample_bytes;
    // Not one sample fits: nothing can be decoded into this buffer.
    if (fits == 0)
        return -1;
    memcpy(outdata, buf, static_cast<size_t>(fits));
    *outdata_size = fits;
    return fits;
}

// avcodec_close leaves coded_frame to the codec that made it.
int flac_decode_end(AVCodecContext *avctx)
{
    av_free(avctx->coded_frame);
    avctx->coded_frame = nullptr;
    return 0;
}

// Built at compile time, so loading the library runs no code; fields follow
// the record's order, the rest stay zero.
constexpr AVCodec make_codec_record()
{
    AVCodec codec{};
    codec.name = "flac";
    codec.type = CODEC_TYPE_AUDIO;
    codec.id = flac_codec_id_constant(CODEC_ID_FLAC_DECORE);
    codec.priv_data_size = 0;
    codec.init = flac_decode_init;
    codec.encode = nullptr;
    codec.close = flac_decode_end;
    codec.decode = flac_decode_frame;
    return codec;
}

}  // namespace

AVCodec flac_audio_decoder = make_codec_record();
