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

// *outdata_size holds the host's buffer size on entry (192,000 bytes for
// hosts of this generation), and a packet of a large block is bigger: copy
// what fits, in whole multi-channel samples, and answer the bytes used so
// the host hands the rest over in its next call.
int flac_decode_frame(AVCodecContext *avctx, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    int size = buf_size > 0 ? buf_size : 0;
    if (size > *outdata_size) {
        const int whole = avctx->block_align > 0 ? avctx->block_align : 1;
        size = *outdata_size - *outdata_size % whole;
        if (size < 0)
            size = 0;
    }
    if (size > 0)
        memcpy(outdata, buf, static_cast<size_t>(size));
    *outdata_size = size;
    return size;
}

// avcodec_close frees the codec's private data, not the frame init made.
int flac_decode_end(AVCodecContext *avctx)
{
    av_freep(&avctx->coded_frame);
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
