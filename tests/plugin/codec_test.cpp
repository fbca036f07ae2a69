// The pass-through codec: what init declares, and packets copied unchanged.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "flac_plugin.h"
#include "libavcodec/avcodec.h"
#include "plugin_registration.h"

namespace {

struct InitCase {
    int channels;
    int bits_per_sample;
    int block_align;
};

// Two bytes per channel whatever the depth: hosts size their buffers by it.
const InitCase kInitCases[] = {
    {1, 16, 2}, {2, 16, 4}, {2, 8, 4}, {1, 8, 2}, {6, 16, 12}, {8, 8, 16},
};

TEST(PassThroughCodec, InitDeclaresFrameSizeBlockAlignAndAKeyFrame)
{
    for (const InitCase &c : kInitCases) {
        AVCodecContext ctx{};
        ctx.channels = c.channels;
        ctx.bits_per_sample = c.bits_per_sample;
        ctx.sample_rate = 44100;
        ASSERT_EQ(flac_audio_decoder.init(&ctx), 0);
        EXPECT_EQ(ctx.frame_size, 4608) << c.channels << " channels";
        EXPECT_EQ(ctx.block_align, c.block_align) << c.channels << " channels, " << c.bits_per_sample << " bits";
        ASSERT_NE(ctx.coded_frame, nullptr);
        EXPECT_EQ(ctx.coded_frame->key_frame, 1);
        // Nothing else is declared.
        EXPECT_EQ(ctx.sample_rate, 44100);
        EXPECT_EQ(ctx.channels, c.channels);
        EXPECT_EQ(ctx.bits_per_sample, c.bits_per_sample);
        EXPECT_EQ(ctx.bit_rate, 0);

        AVFrame *frame = ctx.coded_frame;
        EXPECT_EQ(flac_audio_decoder.close(&ctx), 0);
        EXPECT_EQ(ctx.coded_frame, frame);
        EXPECT_EQ(ctx.frame_size, 4608);
        av_free(frame);
    }
}

TEST(PassThroughCodec, PacketsOfAnySizePassThroughWholeInOneCall)
{
    const int sizes[] = {0, 1, 3, 7, 4095, 18432, 18433, 65535};
    for (int size : sizes) {
        std::vector<uint8_t> packet(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            packet[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 11);
        // A guard area after the packet's worth must stay untouched.
        std::vector<uint8_t> out(static_cast<size_t>(size) + 64, 0x5A);
        int out_size = -12345;
        AVCodecContext ctx{};
        ctx.channels = 2;
        EXPECT_EQ(flac_audio_decoder.decode(&ctx, out.data(), &out_size, packet.data(), size), size);
        EXPECT_EQ(out_size, size);
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), out.begin())) << size << " bytes";
        for (size_t i = static_cast<size_t>(size); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x5A) << "written past the packet at " << i << " for " << size << " bytes";
    }
}

TEST(PassThroughCodec, ThroughTheHostCodecCalls)
{
    plugin_test::plugin_registration();
    AVCodec *codec = avcodec_find_decoder(CODEC_ID_FLAC_DECORE);
    ASSERT_NE(codec, nullptr);
    AVCodecContext ctx{};
    ctx.codec_type = CODEC_TYPE_AUDIO;
    ctx.codec_id = CODEC_ID_FLAC_DECORE;
    ctx.channels = 2;
    ASSERT_EQ(avcodec_open(&ctx, codec), 0);
    EXPECT_EQ(ctx.frame_size, 4608);
    EXPECT_EQ(ctx.block_align, 4);
    ASSERT_NE(ctx.coded_frame, nullptr);
    EXPECT_EQ(ctx.coded_frame->key_frame, 1);

    // One 4,608-sample frame of 16-bit stereo.
    std::vector<uint8_t> packet(18432);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i ^ (i >> 8));
    std::vector<uint8_t> out(static_cast<size_t>(avcodec_audio_buffer_size(18432)));
    int out_size = static_cast<int>(out.size());
    EXPECT_EQ(avcodec_decode_audio(&ctx, reinterpret_cast<int16_t *>(out.data()), &out_size, packet.data(), 18432),
              18432);
    EXPECT_EQ(out_size, 18432);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), out.begin()));
    EXPECT_EQ(avcodec_close(&ctx), 0);
}

}  // namespace
