// Drives the plug-in exactly as a host does, over input bytes served from
// memory: probe, open through "flac_decore", read every packet through the
// codec, seek to positions taken from the input, read again, convert
// timestamps, close.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "flac_plugin.h"
#include "ffmpeg_api.h"
#include "memory_protocol.h"

namespace {

plugin_info_s plugin_info;
AVInputFormat *flac_format;

// Bounds the work per input: a hostile stream may hold very many tiny frames.
constexpr int kMaxPackets = 2000;

uint64_t input_word(const uint8_t *data, size_t size, size_t at)
{
    uint64_t word = 0;
    for (size_t i = 0; i < 8 && size > 0; ++i)
        word = (word << 8) | data[(at + i * 131) % size];
    return word;
}

void read_packets(AVFormatContext *ctx, AVCodecContext *codec, std::vector<int16_t> &out)
{
    for (int i = 0; i < kMaxPackets; ++i) {
        AVPacket packet;
        av_init_packet(&packet);
        if (av_read_frame(ctx, &packet) < 0)
            return;
        // A host's buffer of AVCODEC_MAX_AUDIO_FRAME_SIZE bytes, fed the
        // packet until the codec has used all of it.
        out.resize(AVCODEC_MAX_AUDIO_FRAME_SIZE / sizeof(int16_t));
        for (int offset = 0; codec != nullptr && offset < packet.size;) {
            int written = AVCODEC_MAX_AUDIO_FRAME_SIZE;
            const int used =
                avcodec_decode_audio2(codec, out.data(), &written, packet.data + offset, packet.size - offset);
            if (used <= 0)
                break;
            offset += used;
        }
        av_free_packet(&packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The decoder reports decoding errors on standard output; keep the run quiet.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    plugin_open(&plugin_info);
    flac_format = av_find_input_format("flac_decore");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = test_support::register_memory_file(std::vector<uint8_t>(data, data + size));

    AVProbeData probe = {name.c_str(), const_cast<unsigned char *>(data), static_cast<int>(size)};
    AVInputFormat *probed = av_probe_input_format(&probe, 1);
    // Open through the plug-in whatever the probe said: a host can force the format.
    AVFormatContext *ctx = nullptr;
    if (av_open_input_file(&ctx, name.c_str(), probed != nullptr ? probed : flac_format, 0, nullptr) == 0) {
        AVCodecContext *codec = nullptr;
        if (ctx->nb_streams > 0) {
            AVCodec *decoder = avcodec_find_decoder(codec_id_argument(codec_id_of(&ctx->streams[0]->codec->codec_id)));
            if (decoder != nullptr && avcodec_open(ctx->streams[0]->codec, decoder) == 0)
                codec = ctx->streams[0]->codec;
        }
        std::vector<int16_t> out;
        read_packets(ctx, codec, out);
        for (size_t i = 0; i < 3; ++i) {
            const int64_t word = static_cast<int64_t>(input_word(data, size, i * 7));
            const int64_t timestamp = i == 0 ? word : word % (90000 * 600);
            av_seek_frame(ctx, 0, timestamp, 0);
            read_packets(ctx, codec, out);
            if (ctx->iformat->read_timestamp != nullptr) {
                int64_t position = static_cast<int64_t>(input_word(data, size, i * 13));
                ctx->iformat->read_timestamp(ctx, 0, &position, INT64_MAX);
            }
        }
        if (codec != nullptr)
            avcodec_close(codec);
        av_close_input_file(ctx);
    }
    test_support::unregister_memory_file(name);
    return 0;
}
