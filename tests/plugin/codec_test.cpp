// The pass-through codec: what init declares, and packets' samples handed out
// unchanged as the host's own signed 16-bit values.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "ffmpeg_api.h"
#include "flac_plugin.h"
#include "plugin_registration.h"

namespace {

// The packet's 16-bit sample at `index`, stored little-endian, as a value.
int16_t packet_sample(const uint8_t *packet, size_t index)
{
    const int value = packet[2 * index] | packet[2 * index + 1] << 8;
    return static_cast<int16_t>(value >= 0x8000 ? value - 0x10000 : value);
}

// The host's int16_t at `index` of the codec's output.
int16_t output_sample(const uint8_t *out, size_t index)
{
    int16_t sample;
    memcpy(&sample, out + 2 * index, sizeof sample);
    return sample;
}

// The first `samples` 16-bit samples of the output are those of the packet.
testing::AssertionResult same_samples(const uint8_t *out, const uint8_t *packet, size_t samples)
{
    for (size_t i = 0; i < samples; ++i) {
        if (output_sample(out, i) != packet_sample(packet, i))
            return testing::AssertionFailure() << "sample " << i << ": " << output_sample(out, i)
                                               << " instead of " << packet_sample(packet, i);
    }
    return testing::AssertionSuccess();
}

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
using test_fixtures::operator<<;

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
        EXPECT_TRUE(same_samples(out.data(), packet.data(), static_cast<size_t>(c.written) / 2));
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
    ASSERT_EQ(out.size(), packet.size());
    EXPECT_TRUE(same_samples(out.data(), packet.data(), packet.size() / 2));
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
    EXPECT_TRUE(same_samples(out.data(), packet.data(), packet.size() / 2));
    EXPECT_EQ(avcodec_close(&ctx), 0);
    EXPECT_EQ(ctx.coded_frame, nullptr);
}

// Samples whose value the packet's definition fixes, read back as the host
// reads them: an int16_t in its own byte order, whichever that is.
struct NativeSampleCase {
    const char *what;
    int bits_per_sample;
    std::vector<uint8_t> packet;
    std::vector<int16_t> samples;
};
const NativeSampleCase kNativeSampleCases[] = {
    {"16-bit little-endian values",
     16,
     {0x09, 0x00, 0x4C, 0x00, 0x00, 0x09, 0xFF, 0x7F},
     {9, 76, 2304, 32767}},
    {"16-bit negative values",
     16,
     {0xFF, 0xFF, 0x00, 0x80, 0x00, 0xF6, 0x01, 0x80},
     {-1, -32768, -2560, -32767}},
    {"8-bit unsigned widened", 8, {0x00, 0x80, 0xFF, 0x76, 0x81, 0x7F}, {-32768, 0, 32512, -2560, 256, -256}},
};

class PassThroughNativeSamples : public testing::TestWithParam<NativeSampleCase> {};

TEST_P(PassThroughNativeSamples, HandsOutTheHostsSigned16BitValues)
{
    const NativeSampleCase &c = GetParam();
    std::vector<uint8_t> packet = c.packet;
    AVCodecContext ctx{};
    ctx.channels = 2;
    ctx.bits_per_sample = c.bits_per_sample;
    std::vector<int16_t> out(AVCODEC_MAX_AUDIO_FRAME_SIZE / sizeof(int16_t), 0x5A5A);
    int out_size = AVCODEC_MAX_AUDIO_FRAME_SIZE;
    const int packet_size = static_cast<int>(packet.size());
    EXPECT_EQ(flac_audio_decoder.decode(&ctx, out.data(), &out_size, packet.data(), packet_size),
              packet_size);
    ASSERT_EQ(out_size, static_cast<int>(c.samples.size() * sizeof(int16_t)));
    for (size_t i = 0; i < c.samples.size(); ++i)
        EXPECT_EQ(out[i], c.samples[i]) << "sample " << i;
    EXPECT_EQ(out[c.samples.size()], 0x5A5A) << "written past the samples";
    // The packet is the demuxer's: it keeps its own byte order.
    EXPECT_EQ(packet, c.packet);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThroughNativeSamples, testing::ValuesIn(kNativeSampleCases),
                         test_fixtures::CaseName());

}  // namespace
