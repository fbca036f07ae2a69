// Seeking by timestamp and position-to-timestamp conversion: after a seek to
// sample N the packets carry the source from sample N on.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;

// 100,000 samples at 10 kHz: with a stream time base of 1/10,000 a timestamp
// is the sample it names, so every target below is exact.
using SampleClockStream = test_fixtures::EncodedFixture;

// 100,000 samples in blocks of 1,024 make 97 full frames and a last one of 672 samples, starting
// at sample 99,328. Passing false leaves the total undeclared, which the seeks must then do
// without.
SampleClockStream make_sample_clock_stream(bool rewrite_streaminfo = true)
{
    FixtureParams params;
    params.sample_rate = 10000;
    params.samples = 100000;
    params.blocksize = 1024;
    params.channels = 2;
    params.rewrite_streaminfo = rewrite_streaminfo;
    params.compression_level = 1;
    return SampleClockStream(params, 11);
}

// Encoded once, on first use, and shared by the tests as a constant; a test that needs another
// stream has to make its own.
const SampleClockStream &sample_clock_stream()
{
    static const SampleClockStream stream = make_sample_clock_stream();
    return stream;
}

// Call it after a successful open: the open sets the stream's time base to 1/90,000, and this
// replaces it. Timestamp 54,321 then means 54,321 / 10,000 s, which at 10 kHz is sample 54,321.
void use_sample_clock(FlacSession &session)
{
    session.stream()->time_base = AVRational{1, 10000};
}

// The two numbers differ only for timestamps outside the stream, where output starts at sample 0.
struct SeekCase {
    const char *what;
    int64_t timestamp;
    uint64_t first_sample;
};
using test_fixtures::operator<<;

// The rows sit on both sides of each boundary: 1,023 and 1,024 around a frame start, 99,999 and
// 100,000 around the end. Sample 100,000 is one past the last, so it already counts as outside.
const SeekCase kSeekCases[] = {
    {"first sample", 0, 0},
    {"second sample", 1, 1},
    {"mid first frame", 500, 500},
    {"last sample of a frame", 1023, 1023},
    {"frame boundary", 1024, 1024},
    {"mid stream", 54321, 54321},
    {"start of the last frame", 97 * 1024, 97 * 1024},
    {"inside the last frame", 99500, 99500},
    {"last sample", 99999, 99999},
    {"end of stream goes to the start", 100000, 0},
    {"past the end goes to the start", 250000, 0},
    {"negative goes to the start", -5, 0},
    {"most negative goes to the start", INT64_MIN, 0},
};

class SeekTarget : public testing::TestWithParam<SeekCase> {};

TEST_P(SeekTarget, OutputFromTheTargetEqualsTheSource)
{
    const SeekCase &c = GetParam();
    const SampleClockStream &source = sample_clock_stream();
    FlacSession session(source.flac);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    // 100,000 samples / 10,000 Hz = 10 s, in microseconds.
    ASSERT_EQ(session.context()->duration, 10000000);

    // Once before any packet and once after reading a little.
    ASSERT_EQ(av_seek_frame(session.context(), 0, c.timestamp, 0), 0);
    // The stream keeps the timestamp that was asked for, even where reading restarts at 0: after a
    // seek to -5 it holds -5.
    EXPECT_EQ(session.stream()->cur_dts, c.timestamp);
    std::vector<uint8_t> out = session.read_to_end();
    // The sizes are compared on their own so that a wrong length shows as two numbers; the
    // contents go through EXPECT_TRUE, which keeps gtest from printing whole buffers.
    EXPECT_EQ(out.size(), source.from_sample(c.first_sample).size());
    EXPECT_TRUE(out == source.from_sample(c.first_sample));

    // The session now stands at the end of the stream, so this seek also has to bring reading back
    // from there.
    ASSERT_EQ(av_seek_frame(session.context(), 0, c.timestamp, 0), 0);
    EXPECT_EQ(session.stream()->cur_dts, c.timestamp);
    // Packets are appended to the vector, so the bytes of the first pass must go before the
    // comparison.
    out.clear();
    ASSERT_TRUE(session.read_packet(out).ok());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.from_sample(c.first_sample).begin()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekTarget, testing::ValuesIn(kSeekCases), test_fixtures::CaseName());

TEST(Seek, BackAndForthWhileReading)
{
    const SampleClockStream &source = sample_clock_stream();
    FlacSession session(source.flac);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    // Long jumps in both directions, then 4096, the first sample of a frame, and 4095, the last
    // sample of the frame before it.
    const int64_t targets[] = {70000, 10, 99000, 4096, 4095, 33333};
    for (int64_t target : targets) {
        std::vector<uint8_t> out;
        ASSERT_EQ(av_seek_frame(session.context(), 0, target, 0), 0);
        // Near the end there may be fewer than three packets: from 99,000 only 1,000 samples are
        // left. Stopping early is fine as long as something was read.
        for (int i = 0; i < 3; ++i)
            if (!session.read_packet(out).ok())
                break;
        // An empty result would pass the prefix comparison below without proving anything.
        ASSERT_FALSE(out.empty()) << target;
        const std::vector<uint8_t> expected = source.from_sample(static_cast<uint64_t>(target));
        // std::equal walks the whole of out, so expected must be at least as long.
        ASSERT_LE(out.size(), expected.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << "after a seek to " << target;
    }
    // Reading to the end and seeking again.
    session.read_to_end();
    ASSERT_EQ(av_seek_frame(session.context(), 0, 2048, 0), 0);
    EXPECT_TRUE(session.read_to_end() == source.from_sample(2048));
}

TEST(Seek, StreamIndexAndFlagsAreIgnored)
{
    const SampleClockStream &source = sample_clock_stream();
    FlacSession session(source.flac);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    // Called through the format record, so index 7 and the flag bits reach the plugin's function
    // as written. The result must be that of a plain seek to 3,000.
    ASSERT_EQ(flac_stream_decore_format.read_seek(session.context(), 7, 3000, 0x7FFFFFFF), 0);
    EXPECT_EQ(session.stream()->cur_dts, 3000);
    EXPECT_TRUE(session.read_to_end() == source.from_sample(3000));
}

// Without a declared total the target comes from the sample rate alone and
// libFLAC searches for it; a target past the real end fails as any failed
// seek does, and the next good seek recovers.
TEST(Seek, StreamWithUnknownTotalSeeksByTheSampleRate)
{
    // Same samples and parameters as the shared stream except for the missing total, which also
    // makes the reported duration 0.
    const SampleClockStream unknown_total = make_sample_clock_stream(false);
    FlacSession session(unknown_total.flac);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    EXPECT_EQ(session.context()->duration, 0);
    const int64_t targets[] = {50000, 0, 99999, 1023, 77777};
    for (int64_t target : targets) {
        ASSERT_EQ(av_seek_frame(session.context(), 0, target, 0), 0);
        EXPECT_EQ(session.stream()->cur_dts, target);
        EXPECT_TRUE(session.read_to_end() == unknown_total.from_sample(static_cast<uint64_t>(target)))
            << target;
    }
    // A negative timestamp needs no total to be recognised, so it still goes to the start.
    ASSERT_EQ(av_seek_frame(session.context(), 0, -5, 0), 0);
    EXPECT_TRUE(session.read_to_end() == unknown_total.expected);

    // With a declared total these targets would restart at sample 0. Here nothing tells that they
    // lie past the end until the search fails.
    for (int64_t past_the_end : {int64_t(100000), int64_t(250000), INT64_MAX}) {
        // The seek itself still answers 0; the failure shows only in the next read.
        ASSERT_EQ(av_seek_frame(session.context(), 0, past_the_end, 0), 0) << past_the_end;
        std::vector<uint8_t> out;
        // The code must differ from -1, which stands for the clean end of the stream.
        EXPECT_EQ(session.read_packet(out), PacketRead::failed(AVERROR_INVALIDDATA)) << past_the_end;
        EXPECT_TRUE(out.empty());
        // No reopening is needed: one good seek clears the failure and reading runs to the end
        // again.
        ASSERT_EQ(av_seek_frame(session.context(), 0, 4096, 0), 0);
        EXPECT_TRUE(session.read_to_end() == unknown_total.from_sample(4096)) << "after " << past_the_end;
    }
}

// The target comes from the timestamp, the stream's time base and the sample
// rate; the format context's duration, which a host may change, plays no part.
TEST(Seek, TheFormatContextsDurationPlaysNoPart)
{
    const SampleClockStream &source = sample_clock_stream();
    // Sample 50,000 lies at 5,000,000 µs, so against these durations it would be at or past the
    // end. A seek that consulted them would go to the start instead.
    for (int64_t duration : {int64_t(0), int64_t(1), int64_t(5000000), INT64_MIN}) {
        FlacSession session(source.flac);
        ASSERT_EQ(session.open_result(), 0);
        use_sample_clock(session);
        std::vector<uint8_t> ignored;
        ASSERT_TRUE(session.read_packet(ignored).ok());
        session.context()->duration = duration;
        ASSERT_EQ(av_seek_frame(session.context(), 0, 50000, 0), 0);
        EXPECT_TRUE(session.read_to_end() == source.from_sample(50000)) << duration;
    }
}

// Each target is timestamp × 44,100 / 90,000, so this covers the rounding that the sample clock of
// the other tests leaves out.
TEST(Seek, ExamplesAtTheHostsTimeBase)
{
    // 441,000 samples at 44,100 Hz, duration 10,000,000 µs, time base 1/90,000.
    FixtureParams params;
    params.channels = 1;
    params.samples = 441000;
    params.compression_level = 0;
    // The samples are made apart from the encoding so that the expected bytes come from the
    // source, not from a decoder.
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 13);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    FlacSession session(test_fixtures::encode_flac(params, pcm));
    ASSERT_EQ(session.open_result(), 0);
    ASSERT_EQ(session.stream()->time_base.den, 90000);
    ASSERT_EQ(session.context()->duration, 10000000);

    struct Example {
        int64_t timestamp;
        uint64_t target;
    };
    // 45 gives 22.05 and lands on 22; 89,999 gives 44,099.51 and lands on 44,100, so the target is
    // rounded to nearest and not cut. 900,000 gives 441,000, the total itself, and goes to the
    // start.
    const Example examples[] = {{450000, 220500}, {45, 22}, {900000, 0}, {-90000, 0}, {89999, 44100}};
    for (const Example &e : examples) {
        ASSERT_EQ(av_seek_frame(session.context(), 0, e.timestamp, 0), 0);
        EXPECT_EQ(session.stream()->cur_dts, e.timestamp);
        std::vector<uint8_t> out;
        ASSERT_TRUE(session.read_packet(out).ok()) << e.timestamp;
        // Mono at 16 bits is two bytes a sample, hence target × 2.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<long>(e.target * 2)))
            << "timestamp " << e.timestamp << " should start at sample " << e.target;
    }
}

TEST(Seek, ClearsTheSuppressFlagAndKeepsFirstPacket)
{
    const SampleClockStream &source = sample_clock_stream();
    FlacSession session(source.flac);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    // A seek before the first read leaves that read the first one.
    ASSERT_EQ(av_seek_frame(session.context(), 0, 5000, 0), 0);
    // The seek must not use up the first-packet mark; only a read does.
    EXPECT_EQ(session.priv()->first_packet, 1);
    std::vector<uint8_t> out;
    ASSERT_TRUE(session.read_packet(out).ok());
    // The flag is still off after the first packet and comes on with the second, so two reads are
    // needed before the next seek has anything to clear.
    EXPECT_FALSE(session.decoder()->suppress_errors_);
    ASSERT_TRUE(session.read_packet(out).ok());
    EXPECT_TRUE(session.decoder()->suppress_errors_);
    ASSERT_EQ(av_seek_frame(session.context(), 0, 6000, 0), 0);
    EXPECT_FALSE(session.decoder()->suppress_errors_);
    // Clearing the flag does not make the next read a first one again.
    EXPECT_EQ(session.priv()->first_packet, 0);
}

TEST(Seek, FailedSeekFailsTheReadsUntilTheNextSeekSucceeds)
{
    const SampleClockStream &source = sample_clock_stream();
    // The test keeps its own pointer to the file the session reads, so it can switch read errors
    // on and off while the session is open.
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = source.flac;
    FlacSession session(file);
    ASSERT_EQ(session.open_result(), 0);
    use_sample_clock(session);
    std::vector<uint8_t> out;
    ASSERT_TRUE(session.read_packet(out).ok());

    // Reads of the back half fail at the host, so a seek there cannot find its frame.
    file->read_error_from = static_cast<int64_t>(source.flac.size() / 2);
    // A seek that cannot reach its frame still returns 0 and moves cur_dts; callers learn of it
    // from the reads.
    ASSERT_EQ(av_seek_frame(session.context(), 0, 90000, 0), 0);
    EXPECT_EQ(session.stream()->cur_dts, 90000);
    // A failed seek is no end of the stream.
    EXPECT_EQ(session.read_packet(out), PacketRead::failed(AVERROR_INVALIDDATA));
    // Read twice: the first failing read must not clear the state and let the second one carry on
    // from an old position.
    EXPECT_EQ(session.read_packet(out), PacketRead::failed(AVERROR_INVALIDDATA));

    // A negative offset turns the read errors off. The session stays failed until the seek that
    // follows.
    file->read_error_from = -1;
    ASSERT_EQ(av_seek_frame(session.context(), 0, 80000, 0), 0);
    EXPECT_EQ(session.stream()->cur_dts, 80000);
    EXPECT_TRUE(session.read_to_end() == source.from_sample(80000));
}

struct PtsCase {
    int64_t position;
    int64_t microseconds;
};

// The position is divided by rate × channels (88,200), then turned into microseconds by ×
// 1,000,000 / 44,100, and both steps drop the fraction toward zero. 176,400 gives 2, then 45.35,
// so 45. 88,199 gives 0 in the first step, where a single division would have given 22.
TEST(Timestamp, ConvertsPositionsBySampleRateAndChannels)
{
    FixtureParams params;  // 44,100 Hz, stereo
    params.samples = 20000;
    FlacSession session(test_fixtures::make_flac(params));
    ASSERT_EQ(session.open_result(), 0);
    std::vector<uint8_t> out;
    // The rate and channels come from the decoder base's last frame.
    ASSERT_TRUE(session.read_packet(out).ok());

    // The extreme rows need a wide intermediate: INT64_MAX / 88,200 is 104,573,379,102,661, and a
    // million times that no longer fits 64 bits.
    const PtsCase cases[] = {
        {3889620000, 1000000},
        {176400, 45},
        {88199, 0},
        {-88201, -22},
        {0, 0},
        {88200, 22},
        {-88199, 0},
        {INT64_MAX, 2371278437702063},
        {INT64_MIN, -2371278437702063},
    };
    for (const PtsCase &c : cases) {
        // The function takes a pointer, so it gets a copy, and the check after the call shows that
        // it left the position alone.
        int64_t position = c.position;
        // Stream index 3 and limit 12345 must have no effect on the result.
        EXPECT_EQ(flac_stream_decore_format.read_timestamp(session.context(), 3, &position, 12345),
                  c.microseconds)
            << "position " << c.position;
        EXPECT_EQ(position, c.position);
    }
}

TEST(Timestamp, NoSampleRateGivesTheMostNegativeValue)
{
    // Decoders that have not decoded a frame: libFLAC knows no rate yet, even
    // where STREAMINFO declares one.
    FixtureParams params;
    params.samples = 5000;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    // The declared rates differ, 0 and 44,100, but the answer is the same, because only the
    // decoder's own rate counts.
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int declared_rate;
    } cases[] = {
        {"STREAMINFO with rate 0",
         test_fixtures::patched_streaminfo(flac, test_fixtures::streaminfo::kSampleRate, 0), 0},
        {"44,100 Hz declared, no packet read", flac, 44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // No packet may be read in this loop: decoding a frame would give the decoder a rate and
        // end the state under test.
        FlacSession session(c.bytes);
        ASSERT_EQ(session.open_result(), 0);
        EXPECT_EQ(session.stream()->codec->sample_rate, c.declared_rate);
        ASSERT_EQ(session.decoder()->get_sample_rate(), 0u);
        // The same position gives 45 µs once a 44,100 Hz stereo frame has been decoded.
        int64_t position = 176400;
        EXPECT_EQ(flac_stream_decore_format.read_timestamp(session.context(), 0, &position, 0), INT64_MIN);
        EXPECT_EQ(position, 176400);
    }
}

}  // namespace
