// The pass-through codec: what init declares, and packets copied unchanged.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.h"
#include "ffmpeg_api.h"
#include "flac_plugin.h"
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
        EXPECT_EQ(ctx.block_align, c.block_align)
            << c.channels << " channels, " << c.bits_per_sample << " bits";
        ASSERT_NE(ctx.coded_frame, nullptr);
        EXPECT_EQ(ctx.coded_frame->key_frame, 1);
        // Signed 16-bit output whatever the depth, as every decoder of the generation.
        EXPECT_EQ(ctx.sample_fmt, SAMPLE_FMT_S16);
        // Nothing else is declared.
        EXPECT_EQ(ctx.sample_rate, 44100);
        EXPECT_EQ(ctx.channels, c.channels);
        EXPECT_EQ(ctx.bits_per_sample, c.bits_per_sample);
        EXPECT_EQ(ctx.bit_rate, 0);

        // The codec's close frees the frame: the host's avcodec_close does not.
        // (Under LeakSanitizer a frame left behind shows up.)
        EXPECT_EQ(flac_audio_decoder.close(&ctx), 0);
        EXPECT_EQ(ctx.coded_frame, nullptr);
        EXPECT_EQ(ctx.frame_size, 4608);
    }
}

struct DecodeCallCase {
    const char *what;
    int channels;
    int bits_per_sample;
    int packet_size;
    int capacity;  // *outdata_size on entry
    int written;
    int consumed;
};
void PrintTo(const DecodeCallCase &c, std::ostream *os)
{
    *os << c.what;
}

const DecodeCallCase kDecodeCallCases[] = {
    {"empty packet", 2, 16, 0, 192000, 0, 0},
    {"one stereo frame of 4,608 samples", 2, 16, 18432, 192000, 18432, 18432},
    {"exactly the buffer", 2, 16, 192000, 192000, 192000, 192000},
    {"65,535 stereo samples into 192,000 bytes", 2, 16, 262140, 192000, 192000, 192000},
    {"the rest of them", 2, 16, 70140, 192000, 70140, 70140},
    // 8-bit samples are widened to two bytes each: half the buffer's worth of input.
    {"8-bit mono, one byte per sample", 1, 8, 200000, 192000, 192000, 96000},
    // 14 bytes a sample: 13,714 samples fit, 191,996 bytes.
    {"7 channels stop at a whole sample", 7, 16, 917490, 192000, 191996, 191996},
    {"7 channels of 8 bits", 7, 8, 458745, 192000, 191996, 95998},
    {"a small buffer", 2, 16, 18432, 1002, 1000, 1000},
    {"trailing piece of a sample is consumed, not copied", 2, 16, 18433, 192000, 18432, 18433},
    {"a piece alone", 2, 16, 3, 192000, 0, 3},
    {"8-bit stereo keeps odd sizes whole", 2, 8, 4095, 192000, 8188, 4095},
    {"8-bit stereo into a small buffer", 2, 8, 4096, 1002, 1000, 500},
    {"not one 8-bit sample fits", 2, 8, 64, 3, 0, -1},
    {"not one sample fits", 8, 16, 64, 15, 0, -1},
    {"no buffer at all", 2, 16, 64, 0, 0, -1},
    {"negative buffer size", 2, 16, 64, -7, 0, -1},
};

class PassThroughDecode : public testing::TestWithParam<DecodeCallCase> {};

TEST_P(PassThroughDecode, CopiesWholeSamplesWithinTheHostsBuffer)
{
    const DecodeCallCase &c = GetParam();
    std::vector<uint8_t> packet(static_cast<size_t>(c.packet_size));
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i * 37 + 11);
    // Exactly the buffer the host declares, so that ASan sees any write past
    // it, and a guard area after it for plain builds.
    const size_t capacity = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 0;
    std::vector<uint8_t> out(capacity + 64, 0x5A);
    int out_size = c.capacity;
    AVCodecContext ctx{};
    ctx.channels = c.channels;
    ctx.bits_per_sample = c.bits_per_sample;
    EXPECT_EQ(flac_audio_decoder.decode(&ctx, out.data(), &out_size, packet.data(), c.packet_size),
              c.consumed);
    EXPECT_EQ(out_size, c.written);
    if (c.bits_per_sample == 8) {
        // The generation's pcm_u8 decoder: (u - 128) << 8, signed 16-bit.
        for (int i = 0; i < c.written / 2; ++i) {
            int16_t sample;
            memcpy(&sample, out.data() + 2 * i, sizeof sample);
            ASSERT_EQ(sample, (packet[static_cast<size_t>(i)] - 128) * 256) << "sample " << i;
        }
    } else {
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.written, packet.begin()));
    }
    for (size_t i = static_cast<size_t>(c.written); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0x5A) << "written past the output at " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThroughDecode, testing::ValuesIn(kDecodeCallCases),
                         test_fixtures::CaseName());

TEST(PassThroughCodec, AHostsDecodeLoopGetsALargePacketWholeInBufferSizedPieces)
{
    // What a host does with a packet: decode, advance by what was consumed,
    // until the packet is used up. 65,535 samples of 8 channels.
    std::vector<uint8_t> packet(65535u * 16u);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i ^ (i >> 9));
    AVCodecContext ctx{};
    ctx.channels = 8;
    ctx.bits_per_sample = 16;
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(AVCODEC_MAX_AUDIO_FRAME_SIZE);
    uint8_t *input = packet.data();
    int left = static_cast<int>(packet.size());
    for (int calls = 0; left > 0; ++calls) {
        ASSERT_LT(calls, 10);
        int size = static_cast<int>(buffer.size());
        const int used = flac_audio_decoder.decode(&ctx, buffer.data(), &size, input, left);
        ASSERT_GT(used, 0);
        ASSERT_LE(size, static_cast<int>(buffer.size()));
        EXPECT_EQ(size % 16, 0);
        out.insert(out.end(), buffer.begin(), buffer.begin() + size);
        input += used;
        left -= used;
    }
    EXPECT_TRUE(out == packet);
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
    EXPECT_EQ(
        avcodec_decode_audio2(&ctx, reinterpret_cast<int16_t *>(out.data()), &out_size, packet.data(), 18432),
        18432);
    EXPECT_EQ(out_size, 18432);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), out.begin()));
    EXPECT_EQ(avcodec_close(&ctx), 0);
    EXPECT_EQ(ctx.coded_frame, nullptr);
}

}  // namespace
