// The pass-through codec: the demuxer's packets already hold interleaved PCM,
// so decoding is a copy into the host's output buffer, 8-bit samples widened
// to the signed 16 bits every host of this generation reads. The output is in
// the host's own byte order, as avcodec_decode_audio2's int16_t buffer is;
// the packets keep theirs (16-bit little-endian, 8-bit unsigned).
#include <stdint.h>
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

// Whether the host stores an int16_t low byte first, asked of the value
// itself; compilers fold it to a constant.
bool host_is_little_endian()
{
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// The sample as the host's int16_t at out[index]; the buffer is the host's,
// so it is written bytewise, whatever its alignment.
void store_sample(unsigned char *out, int index, int16_t sample)
{
    memcpy(out + 2 * index, &sample, sizeof sample);
}

// The 8-bit sample u as the generation's pcm_u8 decoder gives it, (u - 128) << 8.
void widen_8_to_16(unsigned char *out, const uint8_t *in, int count)
{
    for (int i = 0; i < count; ++i)
        store_sample(out, i, static_cast<int16_t>((in[i] - 128) * 256));
}

// 16-bit little-endian samples in the host's byte order: a plain copy on a
// little-endian host, each sample assembled from its two bytes elsewhere.
void copy_16(unsigned char *out, const uint8_t *in, int count)
{
    if (host_is_little_endian()) {
        memcpy(out, in, static_cast<size_t>(count) * 2);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const unsigned value = in[2 * i] | static_cast<unsigned>(in[2 * i + 1]) << 8;
        store_sample(out, i,
                     static_cast<int16_t>(value >= 0x8000 ? static_cast<int>(value) - 0x10000
                                                          : static_cast<int>(value)));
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
        copy_16(static_cast<unsigned char *>(outdata), buf, taken * channels);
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
