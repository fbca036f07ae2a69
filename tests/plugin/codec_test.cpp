// The pass-through codec: what init declares, and packets copied unchanged.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "flac_plugin.h"
#include "ffmpeg_api.h"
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

        // The codec's close frees the frame its init made: the host's
        // avcodec_close does not.
        EXPECT_EQ(flac_audio_decoder.close(&ctx), 0);
        EXPECT_EQ(ctx.coded_frame, nullptr);
        EXPECT_EQ(ctx.frame_size, 4608);
    }
}

struct CopyCase {
    int packet_size;
    int buffer_size;  // *outdata_size on entry
    int block_align;  // whole samples of all channels
    int copied;
};

// A packet that fits passes whole in one call; a larger one gives what fits
// in whole samples, and the answer says how much of the packet was used.
const CopyCase kCopyCases[] = {
    {0, 192000, 4, 0},           {1, 192000, 4, 1},           {7, 192000, 4, 7},
    {18432, 192000, 4, 18432},   {18433, 192000, 4, 18433},   {65535, 192000, 4, 65535},
    {192000, 192000, 4, 192000}, {262140, 192000, 4, 192000}, {262140, 192000, 14, 191996},
    {1048560, 192000, 16, 192000}, {100, 10, 4, 8},
};

TEST(PassThroughCodec, PacketsAreCopiedUpToTheHostsBufferInWholeSamples)
{
    for (const CopyCase &c : kCopyCases) {
        std::vector<uint8_t> packet(static_cast<size_t>(c.packet_size));
        for (size_t i = 0; i < packet.size(); ++i)
            packet[i] = static_cast<uint8_t>(i * 37 + 11);
        // A guard area after the host's buffer must stay untouched.
        std::vector<uint8_t> out(static_cast<size_t>(c.buffer_size) + 64, 0x5A);
        int out_size = c.buffer_size;
        AVCodecContext ctx{};
        ctx.channels = c.block_align / 2;
        ctx.block_align = c.block_align;
        EXPECT_EQ(flac_audio_decoder.decode(&ctx, out.data(), &out_size, packet.data(), c.packet_size), c.copied)
            << c.packet_size << " bytes into " << c.buffer_size;
        EXPECT_EQ(out_size, c.copied);
        EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + c.copied, out.begin())) << c.packet_size << " bytes";
        for (size_t i = static_cast<size_t>(c.copied); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x5A) << "written past the copy at " << i << " for " << c.packet_size << " bytes";
    }
}

TEST(PassThroughCodec, ThroughTheHostCodecCalls)
{
    plugin_test::plugin_registration();
    AVCodec *codec = avcodec_find_decoder(codec_id_argument(CODEC_ID_FLAC_DECORE));
    ASSERT_NE(codec, nullptr);
    AVCodecContext ctx{};
    ctx.codec_type = CODEC_TYPE_AUDIO;
    set_codec_id(&ctx.codec_id, CODEC_ID_FLAC_DECORE);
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
    std::vector<uint8_t> out(AVCODEC_MAX_AUDIO_FRAME_SIZE);
    int out_size = static_cast<int>(out.size());
    EXPECT_EQ(avcodec_decode_audio2(&ctx, reinterpret_cast<int16_t *>(out.data()), &out_size, packet.data(), 18432),
              18432);
    EXPECT_EQ(out_size, 18432);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), out.begin()));
    EXPECT_EQ(avcodec_close(&ctx), 0);
    EXPECT_EQ(ctx.coded_frame, nullptr);
}

}  // namespace
