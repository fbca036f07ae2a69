// flac_decore's STREAMINFO copy and PCM output: fixtures encoded from known
// PCM decode to exactly the bytes they came from, and frames that do not
// match the stream are refused without touching the buffer.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_over_memory.h"
#include "flacIO.h"
#include "flac_decore.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "reference_decoder.h"

namespace {

using test_fixtures::decode_all;
using test_fixtures::DecodeStep;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;
using test_fixtures::unknown_total;

// The decoder triple, opened.
struct Opened : test_fixtures::DecoderOverMemory {
    // The ASSERT_ macros need a function that returns void, so a constructor can only use EXPECT_:
    // a failed open is recorded and the test runs on.
    explicit Opened(std::vector<uint8_t> flac) : DecoderOverMemory(std::move(flac))
    {
        EXPECT_EQ(decoder.open(), 1);
    }
};

struct DecodeCase {
    FixtureParams params;
};

std::string case_name(const testing::TestParamInfo<DecodeCase> &info)
{
    // Gives names such as 16bit_2ch_block4096. gtest wants them unique, and the rate and sample
    // count are left out, so two cases that differ only in those would clash.
    const FixtureParams &p = info.param.params;
    return std::to_string(p.bits_per_sample) + "bit_" + std::to_string(p.channels) + "ch_block" +
           std::to_string(p.blocksize) + (p.rewrite_streaminfo ? "" : "_streamed");
}

// gtest finds this overload by the argument's type and prints its text for a failing case, instead
// of the raw bytes of the struct.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.params.bits_per_sample << "-bit, " << c.params.channels << " ch, block " << c.params.blocksize;
}

class DecorePcmDecode : public testing::TestWithParam<DecodeCase> {};

// A round trip: the PCM made here is encoded, decoded again, and compared with the same PCM laid
// out as output bytes.
TEST_P(DecorePcmDecode, EveryByteMatchesTheSource)
{
    const FixtureParams &params = GetParam().params;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 7);
    Opened opened(test_fixtures::encode_flac(params, pcm));
    flac_decore &decoder = opened.decoder;

    EXPECT_EQ(decoder.m_channels, params.channels);
    EXPECT_EQ(decoder.m_bits_per_sample, params.bits_per_sample);
    EXPECT_EQ(decoder.m_max_blocksize, params.blocksize);
    // A total of 0 is how STREAMINFO says the length is unknown, which is what a stream keeps when
    // its header isn't rewritten after encoding.
    EXPECT_EQ(decoder.m_total_samples, params.rewrite_streaminfo ? params.samples : 0u);
    // STREAMINFO sized the buffer: decoding allocates nothing more.
    const unsigned char *buffer = decoder.m_pdata_pcm;
    // A lower bound only, since small frames leave the starting buffer as it is: 16 mono 8-bit
    // samples need just 16 bytes.
    EXPECT_GE(decoder.m_pcm_capacity,
              size_t(params.blocksize) * params.channels * (params.bits_per_sample / 8));

    std::vector<DecodeStep> steps;
    const std::vector<uint8_t> decoded = decode_all(decoder, &steps);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, params.bits_per_sample);
    // The sizes must agree before the loop, which indexes decoded up to expected.size().
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(decoded[i], expected[i]) << "byte " << i;
    EXPECT_EQ(decoder.m_pdata_pcm, buffer);
    // An undamaged stream gives at most one frame a step; a step that hands over none is fine too.
    for (const DecodeStep &step : steps)
        EXPECT_LE(step.frames, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecorePcmDecode,
    testing::Values(
        DecodeCase{params_of(1, 8, 44100, 16, 1000)}, DecodeCase{params_of(2, 8, 44100, 1152, 5000)},
        DecodeCase{params_of(8, 8, 44100, 4096, 9000)}, DecodeCase{params_of(1, 16, 44100, 16, 500)},
        DecodeCase{params_of(2, 16, 44100, 1152, 5000)}, DecodeCase{params_of(2, 16, 44100, 4096, 10000)},
        // 8 x 4,096 x 2 = 65,536 bytes: one more than the starting buffer.
        DecodeCase{params_of(8, 16, 44100, 4096, 9000)}, DecodeCase{params_of(2, 16, 44100, 4608, 10000)},
        DecodeCase{params_of(2, 16, 44100, 16384, 40000)}, DecodeCase{params_of(8, 16, 44100, 16384, 20000)},
        DecodeCase{params_of(1, 16, 44100, 32768, 70000)},
        DecodeCase{unknown_total(params_of(2, 16, 44100, 32768, 70000))},
        DecodeCase{params_of(2, 16, 44100, 65535, 140000)}, DecodeCase{params_of(8, 8, 44100, 65535, 70000)},
        DecodeCase{unknown_total(params_of(1, 8, 44100, 65535, 70000))}),
    case_name);

// Byte offsets of the frames of an opened stream: [i] is where frame i starts,
// the last entry the end of the last frame.
std::vector<uint64_t> frame_offsets(const std::vector<uint8_t> &flac)
{
    // The position right after open counts as the start of frame 0, so this relies on open having
    // read past all the metadata.
    Opened opened(flac);
    std::vector<uint64_t> offsets;
    FLAC__uint64 position = 0;
    EXPECT_TRUE(opened.decoder.get_decode_position(&position));
    offsets.push_back(position);
    while (opened.decoder.get_state() != FLAC__STREAM_DECODER_END_OF_STREAM) {
        // A step that fails ends the walk, so a broken stream yields fewer offsets instead of
        // looping forever.
        if (!test_fixtures::decode_step(opened.decoder).decoded)
            break;
        // Steps that don't move the position, such as one that only finds the end, add no entry.
        // That keeps the count at one more than the number of frames.
        if (opened.decoder.get_decode_position(&position) && position != offsets.back())
            offsets.push_back(position);
    }
    return offsets;
}

TEST(DecorePcmSteps, EveryFrameOfAStepIsKept)
{
    // Frame 2 of 6 cut out: libFLAC hands over silence in its place inside
    // the step that reads frame 3, so that step carries more than one frame.
    FixtureParams params;
    params.channels = 2;
    params.bits_per_sample = 16;
    params.blocksize = 4096;
    params.samples = 4096 * 6;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params, 3);
    const std::vector<uint64_t> offsets = frame_offsets(flac);
    // Six frames have seven boundaries. This must hold before offsets[2] and offsets[3] are used
    // as cut points.
    ASSERT_EQ(offsets.size(), 7u);
    // Keeps the bytes up to the start of frame 2 and goes on from the start of frame 3, so the cut
    // falls exactly on frame boundaries.
    std::vector<uint8_t> damaged(flac.begin(), flac.begin() + offsets[2]);
    damaged.insert(damaged.end(), flac.begin() + offsets[3], flac.end());

    // The expected steps come from a second decoder run over the same damaged bytes, so the test
    // doesn't fix in advance which step carries the silence.
    test_fixtures::ReferenceDecoder reference(damaged);
    const std::vector<DecodeStep> expected = reference.decode_steps();
    Opened opened(damaged);
    std::vector<DecodeStep> steps;
    decode_all(opened.decoder, &steps);

    ASSERT_EQ(steps.size(), expected.size());
    uint32_t most = 0;
    size_t total = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].frames, expected[i].frames) << "step " << i;
        EXPECT_TRUE(steps[i].pcm == expected[i].pcm) << "step " << i;
        most = std::max(most, steps[i].frames);
        total += steps[i].pcm.size();
    }
    // Makes sure the damage did produce a step with several frames; without one the comparison
    // above would prove nothing about keeping them all.
    EXPECT_GE(most, 2u);
    // The silence fills the gap, so the length is that of the undamaged stream: 4,096 samples x 6
    // frames x 2 channels x 2 bytes = 98,304.
    EXPECT_EQ(total, size_t(4096) * 6 * 2 * 2);
    // With the stop flag set write_callback refuses every frame, so bridging a gap must leave it
    // clear.
    EXPECT_FALSE(opened.decoder.m_stop);
}

TEST(DecorePcmSteps, AFrameLargerThanStreamInfoSaysStillDecodes)
{
    FixtureParams params;
    params.channels = 2;
    params.bits_per_sample = 16;
    params.blocksize = 32768;
    params.samples = 70000;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 5);
    // STREAMINFO's block sizes understated as 1,024 samples.
    std::vector<uint8_t> flac = test_fixtures::encode_flac(params, pcm);
    // Both fields are lowered together, so the stated minimum doesn't end up above the stated
    // maximum.
    flac = test_fixtures::patched_streaminfo(flac, test_fixtures::streaminfo::kMinBlocksize, 1024);
    flac = test_fixtures::patched_streaminfo(flac, test_fixtures::streaminfo::kMaxBlocksize, 1024);
    Opened opened(flac);
    ASSERT_EQ(opened.decoder.m_max_blocksize, 1024u);
    // The understated size asks for 1,024 x 2 x 2 = 4,096 bytes, so the buffer keeps its starting
    // size and the growth is left to the decoding below.
    EXPECT_EQ(opened.decoder.m_pcm_capacity, flac_decore::kPcmBufferSize);

    const std::vector<uint8_t> decoded = decode_all(opened.decoder);
    EXPECT_TRUE(decoded == test_fixtures::expected_pcm_bytes(pcm, 16));
    // A real frame takes 32,768 x 2 x 2 = 131,072 bytes, so the buffer must have grown while
    // frames were being written.
    EXPECT_GE(opened.decoder.m_pcm_capacity, 32768u * 2 * 2);
}

// Hand-built frames for the write callback.
struct HandFrame {
    FLAC__Frame frame{};
    std::vector<std::vector<FLAC__int32>> samples;

    // Sample i of channel c is (first + 37i + 1001c) % 30000, so neighbours, channels and frames
    // with another first can be told apart. An empty frame still gets one sample per channel, so
    // that its data pointers point at real storage.
    HandFrame(uint32_t rate, uint32_t channel_count, uint32_t bits, uint32_t blocksize, FLAC__int32 first = 0)
        : samples(channel_count, std::vector<FLAC__int32>(blocksize == 0 ? 1 : blocksize))
    {
        frame.header.sample_rate = rate;
        frame.header.channels = channel_count;
        frame.header.bits_per_sample = bits;
        frame.header.blocksize = blocksize;
        for (uint32_t c = 0; c < channel_count; ++c)
            for (uint32_t i = 0; i < blocksize; ++i)
                samples[c][i] = static_cast<FLAC__int32>((first + i * 37 + c * 1001) % 30000);
    }
    // Calls the callback directly, without libFLAC in between, so the header can say anything. The
    // pointers lead into samples and hold only while this frame lives.
    FLAC__StreamDecoderWriteStatus write_to(flac_decore &decoder) const
    {
        std::vector<const FLAC__int32 *> channels;
        for (const auto &channel : samples)
            channels.push_back(channel.data());
        return decoder.write_callback(&frame, channels.data());
    }
};

// Sets the values that write_callback compares a frame's header with. It bypasses
// metadata_callback, so the buffer isn't resized for the new format.
void set_stream(flac_decore &decoder, uint32_t rate, uint32_t channels, uint32_t bits)
{
    decoder.m_sample_rate = rate;
    decoder.m_channels = channels;
    decoder.m_bits_per_sample = bits;
}

TEST(DecorePcmWrite, RefusedFramesLeaveBufferAndSizeAlone)
{
    const struct {
        const char *what;
        bool stop;
        // In the 12, 20 and 24-bit cases this equals the frame's own depth, so it is the depth
        // itself that gets refused and not a mismatch.
        uint32_t stream_bits;
        HandFrame frame;
    } cases[] = {
        {"stop flag with a matching frame", true, 16, HandFrame(44100, 2, 16, 64)},
        {"sample rate differs", false, 16, HandFrame(48000, 2, 16, 64)},
        {"depth differs", false, 16, HandFrame(44100, 2, 8, 64)},
        {"mono frame in stereo stream", false, 16, HandFrame(44100, 1, 16, 64)},
        {"12-bit", false, 12, HandFrame(44100, 2, 12, 64)},
        {"20-bit", false, 20, HandFrame(44100, 2, 20, 64)},
        {"24-bit", false, 24, HandFrame(44100, 2, 24, 64)},
        {"empty frame", false, 16, HandFrame(44100, 2, 16, 0)},
    };
    for (const auto &c : cases) {
        flac_decore decoder;
        set_stream(decoder, 44100, 2, c.stream_bits);
        decoder.m_stop = c.stop;
        memset(decoder.m_pdata_pcm, 0x5A, decoder.m_pcm_capacity);
        // A leftover size that no frame here would produce: 64 stereo 16-bit samples make 256
        // bytes. It must still stand after a step that accepted nothing.
        decoder.m_pcm_size = 1234;
        const uint32_t capacity = decoder.m_pcm_capacity;
        {
            flac_decore::step_scope step(decoder);
            EXPECT_EQ(c.frame.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT) << c.what;
        }
        EXPECT_EQ(decoder.m_pcm_size, 1234) << c.what;
        EXPECT_EQ(decoder.frames_in_step(), 0u) << c.what;
        // The loop below reads capacity bytes, so the buffer must still have that size.
        ASSERT_EQ(decoder.m_pcm_capacity, capacity);
        bool untouched = true;
        // Folds all bytes into one flag, so a spoiled buffer gives one failure per case and not
        // thousands.
        for (uint32_t i = 0; i < capacity; ++i)
            untouched = untouched && decoder.m_pdata_pcm[i] == 0x5A;
        EXPECT_TRUE(untouched) << c.what;
    }
}

TEST(DecorePcmWrite, SampleBytes)
{
    // 16-bit samples come out low byte first: 4660 is 0x1234 and gives 52, 18. 8-bit samples are
    // shifted by 128 to unsigned, so -128 gives 0 and 127 gives 255.
    const struct {
        uint32_t bits;
        uint32_t channels;
        std::vector<FLAC__int32> samples;  // interleaved
        std::vector<uint8_t> bytes;
    } cases[] = {
        {16, 1, {-2, 4660, 32767, -32768}, {254, 255, 52, 18, 255, 127, 0, 128}},
        {8, 1, {-128, -1, 0, 127}, {0, 127, 128, 255}},
        {16, 2, {1, -1, 258, -258}, {1, 0, 255, 255, 2, 1, 254, 254}},
        {8, 3, {1, 2, 3, -1, -2, -3}, {129, 130, 131, 127, 126, 125}},
    };
    for (const auto &c : cases) {
        flac_decore decoder;
        set_stream(decoder, 44100, c.channels, c.bits);
        const uint32_t blocksize = static_cast<uint32_t>(c.samples.size() / c.channels);
        HandFrame frame(44100, c.channels, c.bits, blocksize);
        // Overwrites the constructor's pattern, splitting the interleaved list by channel. With 3
        // channels, i = 1 and ch = 2 pick entry 5, the -3 that must come out last as 125.
        for (uint32_t i = 0; i < blocksize; ++i)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                frame.samples[ch][i] = c.samples[i * c.channels + ch];
        ASSERT_EQ(frame.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
        ASSERT_EQ(decoder.m_pcm_size, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(decoder.m_pdata_pcm, decoder.m_pdata_pcm + c.bytes.size()), c.bytes);
    }
}

TEST(DecorePcmWrite, FrameSizes)
{
    const struct {
        uint32_t bits, channels, blocksize;
        // Block size x channels x bytes per sample, such as 65,535 x 2 x 2 = 262,140. The last two
        // cases exceed the 65,535 bytes present at the start, so write_callback has to enlarge the
        // buffer.
        int32_t bytes;
    } cases[] = {{16, 2, 4096, 16384}, {8, 2, 1152, 2304}, {16, 8, 4096, 65536}, {16, 2, 65535, 262140}};
    for (const auto &c : cases) {
        Opened opened(
            test_fixtures::make_flac(FixtureParams{}));  // a decoder over a byte source: 65,535 bytes
        flac_decore &decoder = opened.decoder;
        // Has to come after the open, which fills the same fields from the fixture's STREAMINFO.
        set_stream(decoder, 44100, c.channels, c.bits);
        HandFrame frame(44100, c.channels, c.bits, c.blocksize, 11);
        ASSERT_EQ(frame.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
        EXPECT_EQ(decoder.m_pcm_size, c.bytes);
        EXPECT_GE(decoder.m_pcm_capacity, static_cast<uint32_t>(c.bytes));
        // The last sample of the last channel sits at the end.
        const FLAC__int32 last = frame.samples[c.channels - 1][c.blocksize - 1];
        if (c.bits == 16) {
            // Low byte first. For the 4,096-sample stereo case last is (11 + 4095 x 37 + 1001) %
            // 30000 = 2527, stored as 223 and 9.
            EXPECT_EQ(decoder.m_pdata_pcm[c.bytes - 2], static_cast<uint8_t>(last));
            EXPECT_EQ(decoder.m_pdata_pcm[c.bytes - 1], static_cast<uint8_t>(last >> 8));
        } else {
            // The pattern goes beyond 8 bits, so only the low byte counts: last is 13599 here,
            // plus 128 is 13727, and 13727 % 256 = 159.
            EXPECT_EQ(decoder.m_pdata_pcm[c.bytes - 1], static_cast<uint8_t>(last + 128));
        }
    }
}

TEST(DecorePcmWrite, FramesOfAStepAreKeptInOrder)
{
    flac_decore decoder;
    set_stream(decoder, 44100, 2, 16);
    const HandFrame first(44100, 2, 16, 100, 1);
    const HandFrame second(44100, 2, 16, 50, 9);
    // Differs from the stream only in its sample rate. Written between the two good frames, it
    // must neither leave a gap nor end the step.
    const HandFrame refused(48000, 2, 16, 70, 5);

    {
        flac_decore::step_scope step(decoder);
        ASSERT_EQ(first.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
        ASSERT_EQ(refused.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT);
        ASSERT_EQ(second.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
    }
    EXPECT_EQ(decoder.frames_in_step(), 2u);
    // 100 samples x 4 bytes, then 50 x 4: the second frame starts at byte 400, right behind the
    // first.
    ASSERT_EQ(decoder.m_pcm_size, 600);
    EXPECT_EQ(decoder.m_pdata_pcm[0], static_cast<uint8_t>(first.samples[0][0]));
    EXPECT_EQ(decoder.m_pdata_pcm[400], static_cast<uint8_t>(second.samples[0][0]));
    // The last byte is the high half of the right channel's last sample.
    EXPECT_EQ(decoder.m_pdata_pcm[599], static_cast<uint8_t>(second.samples[1][49] >> 8));

    // A new step starts over.
    {
        flac_decore::step_scope step(decoder);
        EXPECT_EQ(decoder.frames_in_step(), 0u);
        // Replaces what the previous step left: the size below is this frame's 200 bytes, not 800.
        ASSERT_EQ(second.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
    }
    EXPECT_EQ(decoder.m_pcm_size, 200);

    // Outside a step each frame replaces the last.
    ASSERT_EQ(first.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
    // The size drops from 400 back to 200, so without a step_scope nothing accumulates.
    ASSERT_EQ(second.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
    EXPECT_EQ(decoder.m_pcm_size, 200);
    EXPECT_EQ(decoder.m_pdata_pcm[0], static_cast<uint8_t>(second.samples[0][0]));
}

TEST(DecorePcmWrite, AStepBeyondAnyValidSizeIsRefused)
{
    Opened opened(test_fixtures::make_flac(FixtureParams{}));
    flac_decore &decoder = opened.decoder;
    set_stream(decoder, 44100, 8, 16);
    const HandFrame largest(44100, 8, 16, 65535);
    // 1,048,560 bytes, the most a frame can take at 8 channels, 16 bits and 65,535 samples.
    const int32_t frame_bytes = 65535 * 8 * 2;

    {
        flac_decore::step_scope step(decoder);
        for (int i = 0; i < 51; ++i)
            ASSERT_EQ(largest.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE) << "frame " << i;
        EXPECT_EQ(decoder.m_pcm_size, 51 * frame_bytes);
        // 51 frames make 53,476,560 bytes and are accepted; the 52nd would bring the step to
        // 54,525,120 and is refused.
        EXPECT_EQ(largest.write_to(decoder), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT);
    }
    // The refusal costs only the frame that didn't fit: size, count and contents of the 51 before
    // it stay.
    EXPECT_EQ(decoder.m_pcm_size, 51 * frame_bytes);
    EXPECT_EQ(decoder.frames_in_step(), 51u);
    EXPECT_EQ(decoder.m_pdata_pcm[51 * frame_bytes - 1],
              static_cast<uint8_t>(largest.samples[7][65534] >> 8));
}

FLAC__StreamMetadata stream_info(uint32_t rate, uint64_t total, uint32_t channels = 2, uint32_t bits = 16,
                                 uint32_t max_blocksize = 4096)
{
    // Zeroes the fields that aren't set below. Minimum and maximum values differ, so a copy that
    // mixes them up shows in the checks.
    FLAC__StreamMetadata block{};
    block.type = FLAC__METADATA_TYPE_STREAMINFO;
    block.data.stream_info.min_blocksize = 16;
    block.data.stream_info.max_blocksize = max_blocksize;
    block.data.stream_info.min_framesize = 11;
    block.data.stream_info.max_framesize = 9999;
    block.data.stream_info.sample_rate = rate;
    block.data.stream_info.channels = channels;
    block.data.stream_info.bits_per_sample = bits;
    block.data.stream_info.total_samples = total;
    return block;
}

TEST(DecoreStreamInfo, CopiesTheBlockAndWorksOutTheDuration)
{
    flac_decore decoder;
    const FLAC__StreamMetadata block = stream_info(44100, 1234567, 6, 8, 4608);
    decoder.metadata_callback(&block);
    EXPECT_EQ(decoder.m_min_blocksize, 16u);
    EXPECT_EQ(decoder.m_max_blocksize, 4608u);
    EXPECT_EQ(decoder.m_min_framesize, 11u);
    EXPECT_EQ(decoder.m_max_framesize, 9999u);
    EXPECT_EQ(decoder.m_sample_rate, 44100u);
    EXPECT_EQ(decoder.m_channels, 6u);
    EXPECT_EQ(decoder.m_bits_per_sample, 8u);
    EXPECT_EQ(decoder.m_total_samples, 1234567u);
    // Exact equality is fair here because both sides are the same double division; the literal on
    // the next line guards against both being wrong in the same way.
    EXPECT_EQ(decoder.m_duration, 1234567.0 / 44100.0);
    EXPECT_NEAR(decoder.m_duration, 27.9947165532879, 1e-12);

    // A rate of 0 goes through the floating-point division: 1000 / 0 gives infinity and 0 / 0 a
    // NaN. The last case, 2^36 samples, is too large for 32 bits yet exact in a double.
    const struct {
        uint32_t rate;
        uint64_t total;
        double duration;  // NAN: not a number
    } cases[] = {{44100, 441000, 10.0},
                 {44100, 0, 0.0},
                 {0, 1000, INFINITY},
                 {0, 0, NAN},
                 {1, 1ULL << 36, 68719476736.0}};
    for (const auto &c : cases) {
        const FLAC__StreamMetadata info = stream_info(c.rate, c.total);
        decoder.metadata_callback(&info);
        // A NaN is unequal even to itself, so EXPECT_EQ can't check it; infinity compares normally
        // and takes the other branch.
        if (isnan(c.duration)) {
            EXPECT_TRUE(isnan(decoder.m_duration));
        } else {
            EXPECT_EQ(decoder.m_duration, c.duration) << c.total << " / " << c.rate;
        }
    }
}

TEST(DecoreStreamInfo, SizesTheBufferForTheLargestFrame)
{
    // The buffer grows to just what the largest frame needs: 4,096 x 8 x 2 = 65,536 is one byte
    // too many for the starting size, while 65,535 mono 8-bit samples fit exactly. 24-bit frames
    // are refused by write_callback, so their size doesn't count.
    const struct {
        uint32_t channels, bits, max_blocksize, capacity;
    } cases[] = {
        {2, 16, 4096, 65535},  // fits already
        {8, 16, 4096, 65536}, {2, 16, 65535, 262140},
        {1, 8, 65535, 65535}, {8, 24, 65535, 65535},  // never decoded: no room made
    };
    for (const auto &c : cases) {
        // A fresh decoder for each case, so that a buffer enlarged for one can't hide missing
        // growth in the next.
        Opened opened(test_fixtures::make_flac(FixtureParams{}));
        const FLAC__StreamMetadata info = stream_info(44100, 0, c.channels, c.bits, c.max_blocksize);
        opened.decoder.metadata_callback(&info);
        EXPECT_EQ(opened.decoder.m_pcm_capacity, c.capacity) << c.channels << "ch " << c.bits << "bit";
    }
}

}  // namespace
