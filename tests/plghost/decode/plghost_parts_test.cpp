// plghost's planning pieces on their own: how a file is cut into segments,
// how threads are shared among files, times read into samples, and the
// progress line's text.
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decode_plan.h"
#include "file_source.h"
#include "pcm_source.h"
#include "progress.h"
#include "sample_time.h"

namespace {

// A row's range is [first, end), end excluded, and `most_samples` caps a segment's length;
// UINT64_MAX stands for no cap.
struct SegmentPlanCase {
    const char *name;
    uint64_t first, end;
    int threads;
    uint64_t most_samples;
    size_t segments;  // expected count
};
using test_fixtures::operator<<;

class SegmentStarts : public testing::TestWithParam<SegmentPlanCase> {};

// The starts alone describe the plan: a segment runs to the next start, the last one to `end`.
// Checking that starts rise strictly from `first` therefore proves that the segments cover the
// range without gap or overlap.
TEST_P(SegmentStarts, CoverTheRangeInOrderWithLongEnoughSegments)
{
    const SegmentPlanCase &c = GetParam();
    const std::vector<uint64_t> starts = segment_starts(c.first, c.end, c.threads, c.most_samples);
    // Fatal, because front() below needs at least one start; an empty range still gives one.
    ASSERT_EQ(starts.size(), c.segments);
    EXPECT_EQ(starts.front(), c.first);
    // In an empty range the single start equals the end, so the strict comparison in the loop
    // would fail on a right answer.
    if (c.end == c.first)
        return;
    // UINT64_MAX marks that no segment came before. The first length is thus not compared, and
    // `before + 1` cannot wrap to 0.
    uint64_t before = UINT64_MAX;
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : c.end;
        ASSERT_LT(starts[i], end);
        if (starts.size() > 1) {
            EXPECT_GE(end - starts[i], kLeastSegmentSamples) << i;
            // With `most_samples` at UINT64_MAX this holds for whatever length comes; it bites in
            // BoundedBySize, where the average, 148176000 / 291 + 1 = 509196, is below the cap of
            // 524288, so the cap decides.
            EXPECT_LE(end - starts[i], std::max(c.most_samples, (c.end - c.first) / starts.size() + 1)) << i;
        }
        // Equal shares, the last ones halved so that the threads end together:
        // never longer than the one before but for the rounding.
        if (before != UINT64_MAX) {
            EXPECT_LE(end - starts[i], before + 1) << i;
        }
        before = end - starts[i];
    }
}

// TooShortToCut and JustLongEnough stand one sample apart, on either side of two least segments:
// eight threads do not force a cut that would leave a segment too short. The large counts include
// the halved shares at the end: 8 threads at four each make 32, and halving the last 8 gives 40; a
// cap of 524288 needs 283 shares, and 8 more make 291.
INSTANTIATE_TEST_SUITE_P(
    Plans, SegmentStarts,
    testing::Values(SegmentPlanCase{"OneThread", 0, 10000000, 1, UINT64_MAX, 1},
                    SegmentPlanCase{"TooShortToCut", 0, 2 * kLeastSegmentSamples - 1, 8, UINT64_MAX, 1},
                    SegmentPlanCase{"JustLongEnough", 0, 2 * kLeastSegmentSamples, 8, UINT64_MAX, 2},
                    SegmentPlanCase{"FourPerThread", 0, 148176000, 8, UINT64_MAX, 40},
                    SegmentPlanCase{"FromAStart", 1000000, 148176000, 8, UINT64_MAX, 40},
                    SegmentPlanCase{"BoundedBySize", 0, 148176000, 8, 1 << 19, 291},
                    SegmentPlanCase{"ShortFileFewSegments", 0, 300000, 4, UINT64_MAX, 4},
                    SegmentPlanCase{"EmptyRange", 500, 500, 8, UINT64_MAX, 1}),
    test_fixtures::CaseName());

// The first three fields go into share_threads, the last two are the split expected from it.
struct ShareCase {
    size_t files;
    int jobs, cores;
    int files_at_once, threads_per_file;
};

TEST(ShareThreads, FilesFirstThenSegmentsAtMostFourPerCore)
{
    // Files take threads first, and what is left is divided rounding down: 3 files under 8 threads
    // get 2 each, and two threads stay unused. With more files than threads, 20 against 8, eight
    // run at once on one thread each. The cap of four per core applies before the division: 1024
    // asked on 2 cores becomes 8, so 3 files get 2 each, and on 4 cores it becomes 16, so 16 of
    // 100 files run at once.
    const ShareCase cases[] = {{1, 1, 64, 1, 1},      {1, 8, 64, 1, 8},       {2, 8, 64, 2, 4},
                               {3, 8, 64, 3, 2},      {8, 8, 64, 8, 1},       {20, 8, 64, 8, 1},
                               {5, 15, 64, 5, 3},     {100, 200, 64, 100, 2}, {1, 200, 64, 1, 200},
                               {1, 1024, 15, 1, 60},  {1, 1024, 1, 1, 4},     {3, 1024, 2, 3, 2},
                               {100, 1024, 4, 16, 1}, {80, 64, 15, 60, 1}};
    for (const ShareCase &c : cases) {
        const ThreadShare share = share_threads(c.files, c.jobs, c.cores);
        EXPECT_EQ(share.files_at_once, c.files_at_once)
            << c.files << " files, -j " << c.jobs << ", " << c.cores;
        EXPECT_EQ(share.threads_per_file, c.threads_per_file)
            << c.files << " files, -j " << c.jobs << ", " << c.cores;
    }
}

TEST(ThreadsWorth, OneThreadPerTenSecondsOfAudio)
{
    struct Case {
        int threads;
        uint64_t samples;
        int rate;
        int worth;
    };
    // Ten seconds are 441000 samples at 44.1 kHz, so one sample short of 882000 is still worth one
    // thread. An hour is worth 360, which the thread count given then limits to 8 or 60. No
    // samples at all still give one thread, not zero. The 384 kHz row shows that the rate counts:
    // 7680000 samples there are 20 seconds, worth two.
    const Case cases[] = {{8, 0, 44100, 1},
                          {8, 441000 * 2 - 1, 44100, 1},
                          {8, 441000 * 2, 44100, 2},
                          {8, 3600 * 44100, 44100, 8},
                          {1024, 3600 * 44100, 44100, 360},
                          {60, 3600 * 44100, 44100, 60},
                          {4, 7680000, 384000, 2},
                          {1, 3600 * 44100, 44100, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(threads_worth(c.threads, c.samples, c.rate), c.worth) << c.threads << " " << c.samples;
}

// A processor is left to the writers only where the decoding threads would
// take every one and outpace what one copy into the page cache keeps up with.
TEST(ThreadsBesideWriters, OneProcessorLeftOnlyWhereDecodingOutpacesTheCopy)
{
    struct Case {
        int threads, cores, decoding;
    };
    // The rule begins between 14 and 15 cores: 14 threads on 14 cores stay 14, while 15 on 15
    // become 14. From there on the result is held to one below the core count, so 60 on 15 also
    // gives 14, and 40 on 64 is left alone. On fewer cores even a count above them passes
    // unchanged, as 32 on 8 does.
    const Case cases[] = {{15, 15, 14}, {16, 15, 14}, {60, 15, 14}, {14, 15, 14}, {8, 15, 8},
                          {1, 15, 1},   {8, 8, 8},    {32, 8, 32},  {4, 4, 4},    {1, 1, 1},
                          {64, 64, 63}, {40, 64, 40}, {14, 14, 14}};
    for (const Case &c : cases)
        EXPECT_EQ(threads_beside_writers(c.threads, c.cores), c.decoding)
            << "-j " << c.threads << " on " << c.cores << " cores";
}

// The one decision whether a file is segmented: only a shared, seekable
// input of declared length, long enough for more than one thread; and then
// the threads are those the segments are decoded on.
TEST(PlanSegments, OnlyASharedSeekableDeclaredStreamIsCut)
{
    struct Case {
        const char *name;
        bool shared, seekable, total_known;
        uint64_t start, end;
        int threads;
        bool cut;
    };
    const uint64_t hour = 3600 * 44100;
    // The rows that are not cut differ from Whole in one condition each, so a failure points at
    // the condition that was ignored. TooShort holds 441000 samples, ten seconds at 44.1 kHz,
    // which are worth a single thread although eight are offered.
    const Case cases[] = {{"Whole", true, true, true, 0, hour, 8, true},
                          {"FromAStart", true, true, true, hour / 2, hour, 8, true},
                          {"OneThread", true, true, true, 0, hour, 1, false},
                          {"NotShared", false, true, true, 0, hour, 8, false},
                          {"NotSeekable", true, false, true, 0, hour, 8, false},
                          {"LengthUnknown", true, true, false, 0, hour, 8, false},
                          {"TooShort", true, true, true, 0, 441000, 8, false}};
    for (const Case &c : cases) {
        CompletedPlan plan;
        plan.info.sample_rate = 44100;
        plan.info.channels = 2;
        plan.info.bytes_per_sample = 2;
        plan.info.seekable = c.seekable;
        plan.info.total_known = c.total_known;
        plan.info.total_samples = hour;
        plan.start = c.start;
        plan.end = c.end;
        plan_segments(plan, c.threads, c.shared);
        EXPECT_EQ(plan.in_segments(), c.cut) << c.name;
        // An uncut plan still holds one start, the plan's own, so a reader can take front()
        // without asking whether the file was cut.
        EXPECT_EQ(plan.segment_starts.front(), c.start) << c.name;
        // The thread count must agree with the cut: a file that stays whole drops to one thread
        // even when eight were offered.
        EXPECT_EQ(plan.threads > 1, c.cut) << c.name;
        EXPECT_LE(plan.threads, c.threads) << c.name;
    }
}

// UINT64_MAX as an expected sample means that the product passed 64 bits and was held at the top
// instead of wrapping. Rows with `valid` false carry zeros that are not compared.
struct TimeTextCase {
    const char *text;
    bool valid;
    uint64_t at_44100, at_384000;  // round(TIME × rate), halves up
};

TEST(TimeText, SecondsAndClockTimesGiveExactSamples)
{
    // The first field of a clock time may pass 59, as in 90:00, but a later one may not, so 1:60
    // and 1:60:00 are refused. An exponent goes with plain seconds, not with the clock form. At
    // the limit, 418293516410647 s × 44100 still fits, and one second more does not.
    const TimeTextCase cases[] = {
        {"90", true, 3969000, 34560000},
        {"1.5", true, 66150, 576000},
        {"1:30", true, 3969000, 34560000},
        {"0:01.5", true, 66150, 576000},
        {"01:00:00", true, 158760000, 1382400000},
        {"90:00", true, 238140000, 2073600000},
        {"0:00:00.005", true, 221, 1920},  // 220.5 samples: a tie, up
        {"0.00000390625", true, 0, 2},     // 1.5 samples at 384 kHz
        {"0.0000113378", true, 0, 4},      // 0.49999... at 44.1 kHz
        {"2.5e1", true, 1102500, 9600000},
        {"1:59.999999", true, 5292000, 46080000},  // 5291999.9559 and 46079999.616
        {"1:59.5", true, 5269950, 45888000},
        // 19 kept digits past 10^-19: 10^-24 and 10^-23 steps.
        {"0.000003906250000000000000", true, 0, 2},   // 1.5 samples at 384 kHz, 24 places
        {"0.0000113378000000000000000", true, 0, 4},  // 4.3537... at 384 kHz, 23 places
        // At the 64-bit limit: 2^64 - 256 samples at 384 kHz, then past it.
        {"48038396025285.29", true, 2118493264715081289, 18446744073709551360u},
        {"48038396025286", true, 2118493264715112600, UINT64_MAX},
        {"418293516410647", true, 18446744073709532700u, UINT64_MAX},
        {"418293516410648", true, UINT64_MAX, UINT64_MAX},
        {"1e19", true, UINT64_MAX, UINT64_MAX},
        {"1:60", false, 0, 0},
        {"1:60:00", false, 0, 0},
        {"1:2:3:4", false, 0, 0},
        {":30", false, 0, 0},
        {"1::30", false, 0, 0},
        {"1:30.", false, 0, 0},
        {"1:3e1", false, 0, 0},
        {"-1:00", false, 0, 0},
        {"1:100", false, 0, 0},
        {"1:30 ", false, 0, 0},
    };
    for (const TimeTextCase &c : cases) {
        ExactTime time;
        // Fatal on a mismatch, so that a time the parser refused is not converted below.
        ASSERT_EQ(parse_time(c.text, &time), c.valid) << c.text;
        if (!c.valid)
            continue;
        // One parsed time is converted at both rates, since a text can be a tie at one and not at
        // the other: 0.00000390625 s is 1.5 samples at 384 kHz but about 0.17 at 44.1 kHz.
        EXPECT_EQ(time_to_sample(time, 44100), c.at_44100) << c.text;
        EXPECT_EQ(time_to_sample(time, 384000), c.at_384000) << c.text;
    }
}

TEST(TimeText, OrderIsExactAcrossForms)
{
    struct Case {
        const char *a, *b;
        bool a_at_or_before_b;
    };
    // Equal times must hold in both directions, hence 60 and 1:00 in either order. 1e3 is 1000 s,
    // the same as 16:40, and a millionth of a second more already turns the answer.
    const Case cases[] = {{"1:00", "60", true},       {"60", "1:00", true},
                          {"0.1", "1e-1", true},      {"59.9999", "1:00", true},
                          {"1:00.0001", "60", false}, {"0", "0:00", true},
                          {"0.5", "0", false},        {"100", "99.99999999", false},
                          {"1e3", "16:40", true},     {"16:40.000001", "1e3", false}};
    for (const Case &c : cases) {
        ExactTime a, b;
        ASSERT_TRUE(parse_time(c.a, &a) && parse_time(c.b, &b)) << c.a << " " << c.b;
        EXPECT_EQ(at_or_before(a, b), c.a_at_or_before_b) << c.a << " <= " << c.b;
    }
}

// 5,124,095,576,030,431 hours are 18,446,744,073,709,551,600 s, just inside
// 64 bits: the clock form keeps them exactly, as the seconds form does.
TEST(TimeText, ClockTimesJustInside64BitsStayExact)
{
    // True in both directions proves the two forms equal. The third time shows that the comparison
    // is fine enough to tell: near 2^64 neighbouring doubles lie 2048 apart, so a difference of
    // ten seconds would vanish in one.
    ExactTime clock, same, ten_less;
    ASSERT_TRUE(parse_time("5124095576030431:00:00", &clock));
    ASSERT_TRUE(parse_time("18446744073709551600", &same));
    ASSERT_TRUE(parse_time("18446744073709551590", &ten_less));
    EXPECT_TRUE(at_or_before(clock, same));
    EXPECT_TRUE(at_or_before(same, clock));
    EXPECT_FALSE(at_or_before(clock, ten_less));
}

TEST(ProgressLine, ShareSpeedTimeLeftAndTheFilesUnderWay)
{
    // A quarter done in 2 s leaves three quarters, 6 s at the same pace, and 60 s of audio in 2 s
    // is 30 times real time. With one file the count of files is left out.
    ProgressSnapshot one;
    one.files = 1;
    one.share = 0.25;
    one.audio_seconds = 60;
    EXPECT_EQ(progress_line(one, 2.0, 200), " 25.0%  30.0x real time  0:06 left");
    EXPECT_EQ(progress_line(one, 0.1, 200), " 25.0%") << "no speed before it means something";

    ProgressSnapshot several = one;
    several.files = 8;
    several.finished = 3;
    several.current = "04.flac 05.flac";
    EXPECT_EQ(progress_line(several, 2.0, 200),
              " 25.0%  3/8 files  30.0x real time  0:06 left  04.flac 05.flac");
    // The expected text is 19 characters for a width of 20: the line is cut in the middle of its
    // parts, with the last column left free.
    EXPECT_EQ(progress_line(several, 2.0, 20), " 25.0%  3/8 files  ") << "never wider than the terminal";

    ProgressSnapshot long_job = one;
    // 0.1% in 7.2 s leaves 999 times as long, 7192.8 s, shown rounded as 1:59:53; hours appear
    // once they are needed.
    long_job.share = 0.001;
    EXPECT_EQ(progress_line(long_job, 7.2, 200), "  0.1%  8.3x real time  1:59:53 left");
}

TEST(ProgressSnapshot, CountsFinishedAndRunningFiles)
{
    std::deque<FileProgress> files(3);
    files[0].name = "music/a.flac";
    files[0].state = FileProgress::finished;
    files[0].sample_rate = 1000;
    files[0].total = 4000;
    files[0].done = 4000;
    files[1].name = "music/b.flac";
    files[1].state = FileProgress::running;
    files[1].sample_rate = 1000;
    files[1].total = 4000;
    files[1].done = 1000;
    // Neither state nor length is set here: the file counts among the three but adds nothing to
    // the share or the seconds.
    files[2].name = "c.flac";
    const ProgressSnapshot snapshot = take_snapshot(files);
    EXPECT_EQ(snapshot.files, 3u);
    EXPECT_EQ(snapshot.finished, 1u);
    // The mean of the files' own shares, (1 + 0.25 + 0) / 3, not samples done over samples known,
    // which would be 5000 / 8000.
    EXPECT_DOUBLE_EQ(snapshot.share, 1.25 / 3);
    // Seconds are summed at each file's own rate: 4000 / 1000 + 1000 / 1000.
    EXPECT_DOUBLE_EQ(snapshot.audio_seconds, 5.0);
    // The running file alone is named, without its folder.
    EXPECT_EQ(snapshot.current, "b.flac");
}

}  // namespace
