// The pass-through codec: the demuxer's packets already hold interleaved PCM,
// so decoding is a copy into the host's output buffer.
#include <string.h>

#include "flac_plugin.h"
#include "libavcodec/avcodec.h"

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

// The host sizes `outdata` for the packet (avcodec_decode_audio refuses a
// packet larger than the buffer), so the whole packet is copied in one call.
int flac_decode_frame(AVCodecContext *, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    if (buf_size > 0)
        memcpy(outdata, buf, static_cast<size_t>(buf_size));
    *outdata_size = buf_size;
    return buf_size;
}

int flac_decode_end(AVCodecContext *)
{
    return 0;
}

// Built at compile time, so loading the library runs no code; fields follow
// the record's order, the rest stay zero.
constexpr AVCodec make_codec_record()
{
    AVCodec codec{};
    codec.name = "flac";
    codec.type = CODEC_TYPE_AUDIO;
    codec.id = CODEC_ID_FLAC_DECORE;
    codec.priv_data_size = 0;
    codec.init = flac_decode_init;
    codec.encode = nullptr;
    codec.close = flac_decode_end;
    codec.decode = flac_decode_frame;
    return codec;
}

}  // namespace

AVCodec flac_audio_decoder = make_codec_record();
