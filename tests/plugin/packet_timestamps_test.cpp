// Packet timestamps: each packet's pts and dts name its first sample in the
// stream's time base as the host has it when reading, and its duration runs
// to the next packet's pts, for fixed and variable block sizes, for frames
// handed out in pieces, and after seeks.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "case_name.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

// Sample `sample` in the time base, rounded to nearest, halves away from
// zero. The cases' sample counts and time bases keep every product here far
// inside 64 bits.
int64_t time_of(uint64_t sample, AVRational time_base, unsigned sample_rate)
{
    const int64_t numerator = static_cast<int64_t>(sample) * time_base.den;
    const int64_t denominator = static_cast<int64_t>(sample_rate) * time_base.num;
    return (2 * numerator + denominator) / (2 * denominator);
}

struct TimestampCase {
    const char *what;
    FixtureParams params;              // blocksize: the fixed size, or the first of `blocksizes`
    std::vector<unsigned> blocksizes;  // variable: the blocks' sizes in turn; empty: fixed
    AVRational time_base;              // {0, 0}: the one the host made (1/90,000)
};

const TimestampCase kTimestampCases[] = {
    {"fixed_4096_host_time_base", params_of(2, 16, 44100, 4096, 50000), {}, {0, 0}},
    {"fixed_4096_sample_clock", params_of(2, 16, 44100, 4096, 50000), {}, {1, 44100}},
    {"fixed_1152_milliseconds", params_of(1, 16, 48000, 1152, 30000), {}, {1, 1000}},
    {"fixed_8_bit_mono", params_of(1, 8, 8000, 576, 9000), {}, {1, 8000}},
    {"variable_host_time_base", params_of(2, 16, 44100, 1000, 40000), {1000, 4096, 17, 333, 4608}, {0, 0}},
    {"variable_sample_clock", params_of(2, 16, 44100, 1000, 40000), {1000, 4096, 17, 333, 4608}, {1, 44100}},
    {"variable_384k", params_of(2, 16, 384000, 4608, 30000), {4608, 1, 4095, 16}, {1, 384000}},
    // 262,140 bytes a frame: two packets each, 48,000 and 17,535 samples.
    {"frames_in_pieces", params_of(2, 16, 44100, 65535, 140000), {}, {0, 0}},
    {"frames_in_pieces_8_channels", params_of(8, 16, 48000, 65535, 70000), {}, {1, 48000}},
    // 268,435 ticks a sample: an int holds the duration of 7,999 samples.
    {"durations_cut_packets", params_of(1, 16, 8000, 65535, 30000), {}, {1, INT_MAX}},
};

using test_fixtures::operator<<;

std::vector<uint8_t> encode(const TimestampCase &c, std::vector<int32_t> *pcm)
{
    FixtureParams params = c.params;
    params.compression_level = 1;
    *pcm = test_fixtures::make_pcm(params, 21);
    if (c.blocksizes.empty())
        return test_fixtures::encode_flac(params, *pcm);
    return test_fixtures::encode_flac_variable(params, *pcm, c.blocksizes);
}

// Block sizes of the stream in order, the last one cut at the end.
std::vector<uint64_t> block_lengths(const TimestampCase &c)
{
    const std::vector<unsigned> sizes =
        c.blocksizes.empty() ? std::vector<unsigned>{c.params.blocksize} : c.blocksizes;
    std::vector<uint64_t> lengths;
    for (uint64_t start = 0; start < c.params.samples;) {
        const uint64_t length =
            std::min<uint64_t>(sizes[lengths.size() % sizes.size()], c.params.samples - start);
        lengths.push_back(length);
        start += length;
    }
    return lengths;
}

// Every packet from `first_sample` on is checked against the time of its
// first sample; their sample counts are answered.
std::vector<uint64_t> check_timestamps(const std::vector<FlacSession::PacketInfo> &packets,
                                       uint64_t first_sample, AVRational time_base, const TimestampCase &c)
{
    const unsigned sample_bytes = c.params.channels * c.params.bits_per_sample / 8;
    std::vector<uint64_t> counts;
    uint64_t sample = first_sample;
    for (size_t i = 0; i < packets.size(); ++i) {
        const FlacSession::PacketInfo &p = packets[i];
        EXPECT_EQ(p.size % static_cast<int>(sample_bytes), 0) << "packet " << i;
        const uint64_t count = static_cast<uint64_t>(p.size) / sample_bytes;
        EXPECT_EQ(p.pts, time_of(sample, time_base, c.params.sample_rate))
            << "packet " << i << " at sample " << sample;
        EXPECT_EQ(p.dts, p.pts) << "packet " << i;
        EXPECT_EQ(p.duration, time_of(sample + count, time_base, c.params.sample_rate) - p.pts)
            << "packet " << i;
        if (i + 1 < packets.size()) {
            EXPECT_EQ(p.pts + p.duration, packets[i + 1].pts) << "packet " << i;
        }
        counts.push_back(count);
        sample += count;
    }
    return counts;
}

// A frame's packets: as many whole samples as a host's audio buffer holds
// and an int can give the duration of, the rest last.
std::vector<uint64_t> pieces_of(const std::vector<uint64_t> &blocks, AVRational time_base,
                                const TimestampCase &c)
{
    const uint64_t fits_buffer =
        AVCODEC_MAX_AUDIO_FRAME_SIZE / (c.params.channels * c.params.bits_per_sample / 8);
    // Durations stay below INT_MAX ticks of den / (rate × num) samples.
    const uint64_t fits_duration =
        static_cast<uint64_t>((int64_t(INT_MAX) - 1) * c.params.sample_rate * time_base.num / time_base.den);
    const uint64_t fits = std::min(fits_buffer, std::max<uint64_t>(fits_duration, 1));
    std::vector<uint64_t> pieces;
    for (uint64_t block : blocks)
        for (uint64_t left = block; left > 0; left -= std::min(left, fits))
            pieces.push_back(std::min(left, fits));
    return pieces;
}

class PacketTimestamps : public testing::TestWithParam<TimestampCase> {};

TEST_P(PacketTimestamps, EveryPacketCarriesItsFirstSampleAndDuration)
{
    const TimestampCase &c = GetParam();
    std::vector<int32_t> pcm;
    FlacSession session(encode(c, &pcm));
    ASSERT_EQ(session.open_result(), 0);
    // A host may set its time base after opening, before the first read.
    if (c.time_base.den != 0)
        session.stream()->time_base = c.time_base;
    const AVRational time_base = session.stream()->time_base;
    if (c.time_base.den == 0) {
        ASSERT_EQ(time_base.den, 90000);
    }

    PacketRead last;
    const std::vector<uint8_t> out = session.read_to_end(&last);
    EXPECT_EQ(last, PacketRead::failed(-1));
    EXPECT_TRUE(out == test_fixtures::expected_pcm_bytes(pcm, c.params.bits_per_sample));
    const std::vector<uint64_t> counts = check_timestamps(session.packets(), 0, time_base, c);
    EXPECT_EQ(counts, pieces_of(block_lengths(c), time_base, c));
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), uint64_t(0)), c.params.samples);
}

TEST_P(PacketTimestamps, AfterASeekTheyStartAtTheTarget)
{
    const TimestampCase &c = GetParam();
    std::vector<int32_t> pcm;
    FlacSession session(encode(c, &pcm));
    ASSERT_EQ(session.open_result(), 0);
    if (c.time_base.den != 0)
        session.stream()->time_base = c.time_base;
    const AVRational time_base = session.stream()->time_base;
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, c.params.bits_per_sample);
    const unsigned sample_bytes = c.params.channels * c.params.bits_per_sample / 8;

    const uint64_t targets[] = {c.params.samples / 2, 1, c.params.samples - 1, c.params.samples / 3, 0};
    for (uint64_t target : targets) {
        SCOPED_TRACE(target);
        // The timestamp of the target, which the seek turns back into it.
        const int64_t timestamp = time_of(target, time_base, c.params.sample_rate);
        ASSERT_EQ(av_seek_frame(session.context(), 0, timestamp, 0), 0);
        session.forget_packets();
        PacketRead last;
        const std::vector<uint8_t> out = session.read_to_end(&last);
        EXPECT_EQ(last, PacketRead::failed(-1));
        // The sample the timestamp names, rounded to nearest.
        const uint64_t named =
            static_cast<uint64_t>((2 * timestamp * c.params.sample_rate * time_base.num + time_base.den) /
                                  (2 * int64_t(time_base.den)));
        // At or past the declared total, the seek goes to the start.
        const uint64_t first = named < c.params.samples ? named : 0;
        EXPECT_TRUE(out == std::vector<uint8_t>(expected.begin() + static_cast<long>(first * sample_bytes),
                                                expected.end()));
        ASSERT_FALSE(session.packets().empty());
        const std::vector<uint64_t> counts = check_timestamps(session.packets(), first, time_base, c);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), uint64_t(0)), c.params.samples - first);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketTimestamps, testing::ValuesIn(kTimestampCases),
                         test_fixtures::CaseName());

// The time base is read at every packet: one changed between reads applies
// from the next packet on.
TEST(PacketTimestamps, FollowTheTimeBaseTheHostHasAtEachRead)
{
    FixtureParams params;
    params.samples = 20000;
    params.blocksize = 4096;
    FlacSession session(test_fixtures::make_flac(params));
    ASSERT_EQ(session.open_result(), 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(session.read_packet(out).ok());
    session.stream()->time_base = AVRational{1, 44100};
    // av_read_frame nudges a pts that sits one duration from its own clock,
    // which still counts in the old time base: a host changing the time base
    // restarts that clock too.
    session.stream()->cur_dts = AV_NOPTS_VALUE;
    ASSERT_TRUE(session.read_packet(out).ok());
    ASSERT_EQ(session.packets().size(), 2u);
    EXPECT_EQ(session.packets()[0].pts, 0);
    EXPECT_EQ(session.packets()[0].duration, 8359);  // 4,096 samples at 1/90,000
    EXPECT_EQ(session.packets()[1].pts, 4096);
    EXPECT_EQ(session.packets()[1].duration, 4096);
}

}  // namespace
