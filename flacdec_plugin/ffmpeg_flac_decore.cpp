// The pass-through codec: the demuxer's packets already hold interleaved PCM,
// so decoding is a copy into the host's output buffer, 8-bit samples widened
// to the signed 16 bits every host of this generation reads.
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
    // Every audio decoder of this generation hands out signed 16-bit samples,
    // and hosts read them so without looking at this field.
    avctx->sample_fmt = SAMPLE_FMT_S16;
    avctx->coded_frame = avcodec_alloc_frame();
    if (avctx->coded_frame == nullptr)
        return AVERROR_NOMEM;
    avctx->coded_frame->key_frame = 1;
    return 0;
}

// The demuxer put the depth on the stream: 8-bit packets hold unsigned bytes,
// which the output widens to signed 16 bits; 16-bit packets are the output.
bool widens(const AVCodecContext *avctx)
{
    return avctx->bits_per_sample == 8;
}

// The 8-bit sample u as the generation's pcm_u8 decoder gives it, (u - 128) << 8,
// little-endian: a low byte of 0 and u with its top bit flipped.
void widen_8_to_16(unsigned char *out, const uint8_t *in, int count)
{
    for (int i = 0; i < count; ++i) {
        out[2 * i] = 0;
        out[2 * i + 1] = static_cast<unsigned char>(in[i] ^ 0x80);
    }
}

// *outdata_size holds the host's buffer size on entry. As many whole samples
// of the packet as fit are written; the answer is the input consumed, and the
// host calls again for the rest. A trailing piece of a sample, which the
// demuxer never makes, is consumed without being written.
int flac_decode_frame(AVCodecContext *avctx, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    const int capacity = *outdata_size > 0 ? *outdata_size : 0;
    *outdata_size = 0;
    if (buf_size < 0)
        return -1;
    if (buf_size == 0)
        return 0;
    const bool widen = widens(avctx);
    const int channels = avctx->channels > 0 ? avctx->channels : 1;
    const int in_sample_bytes = channels * (widen ? 1 : 2);
    const int out_sample_bytes = channels * 2;
    const int samples = buf_size / in_sample_bytes;
    const int fitting = capacity / out_sample_bytes;
    // Not one sample fits: nothing can be decoded into this buffer.
    if (samples > 0 && fitting == 0)
        return -1;
    const int taken = samples < fitting ? samples : fitting;
    if (widen)
        widen_8_to_16(static_cast<unsigned char *>(outdata), buf, taken * in_sample_bytes);
    else if (taken > 0)
        memcpy(outdata, buf, static_cast<size_t>(taken) * static_cast<size_t>(in_sample_bytes));
    *outdata_size = taken * out_sample_bytes;
    return taken == samples ? buf_size : taken * in_sample_bytes;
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
