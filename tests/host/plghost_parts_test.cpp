// plghost's planning pieces on their own: how a file is cut into segments,
// how threads are shared among files, and the progress line's text.
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_plan.h"
#include "case_name.h"
#include "progress.h"
#include "pcm_source.h"

namespace {

// Tests three planning helpers against expected answers, with no audio decoded. A SegmentPlanCase
// row goes through segment_starts, and one test body checks the starts as a partition of the range
// from first to end, taking a segment's end from the next start. ShareCase rows do the same for
// share_threads. The progress tests build snapshots by hand for progress_line and let
// take_snapshot derive one from FileProgress records, so wording and counting fail separately.
struct SegmentPlanCase {
    const char *name;
    uint64_t first, end;
    int threads;
    uint64_t most_samples;
    size_t segments;  // expected count
};
void PrintTo(const SegmentPlanCase &c, std::ostream *os) { *os << c.name; }

class SegmentStarts : public testing::TestWithParam<SegmentPlanCase> {};

TEST_P(SegmentStarts, CoverTheRangeInOrderWithLongEnoughSegments)
{
    const SegmentPlanCase &c = GetParam();
    const std::vector<uint64_t> starts = segment_starts(c.first, c.end, c.threads, c.most_samples);
    ASSERT_EQ(starts.size(), c.segments);
    EXPECT_EQ(starts.front(), c.first);
    // An empty range still yields one start, 500 for the range 500 to 500, and its zero length
    // would fail the strict comparison below.
    if (c.end == c.first)
        return;
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : c.end;
        ASSERT_LT(starts[i], end);
        // A lone segment is exempt: a short file may lie below the least length, and one thread
        // takes the whole range whatever its size.
        if (starts.size() > 1) {
            EXPECT_GE(end - starts[i], kLeastSegmentSamples) << i;
            // With UINT64_MAX this bound holds trivially. For BoundedBySize, 148176000 / 524288 is
            // 282.6, hence 283 segments; the + 1 leaves room for the division's remainder.
            EXPECT_LE(end - starts[i], std::max(c.most_samples, (c.end - c.first) / starts.size() + 1)) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, SegmentStarts,
    testing::Values(SegmentPlanCase{"OneThread", 0, 10000000, 1, UINT64_MAX, 1},
                    SegmentPlanCase{"TooShortToCut", 0, 2 * kLeastSegmentSamples - 1, 8, UINT64_MAX, 1},
                    SegmentPlanCase{"JustLongEnough", 0, 2 * kLeastSegmentSamples, 8, UINT64_MAX, 2},
                    SegmentPlanCase{"FourPerThread", 0, 148176000, 8, UINT64_MAX, 32},
                    SegmentPlanCase{"FromAStart", 1000000, 148176000, 8, UINT64_MAX, 32},
                    SegmentPlanCase{"BoundedBySize", 0, 148176000, 8, 1 << 19, 283},
                    SegmentPlanCase{"ShortFileFewSegments", 0, 300000, 4, UINT64_MAX, 4},
                    SegmentPlanCase{"EmptyRange", 500, 500, 8, UINT64_MAX, 1}),
    test_support::CaseName());

struct ShareCase {
    size_t files;
    int jobs;
    int files_at_once, threads_per_file;
};

TEST(ShareThreads, FilesFirstThenSegments)
{
    // The rows fit min(files, jobs, 32) files at once and jobs divided by that, rounded down: 8
    // jobs over 3 files give 2 threads per file, 200 over 32 give 6.
    const ShareCase cases[] = {{1, 1, 1, 1},  {1, 8, 1, 8},  {2, 8, 2, 4},    {3, 8, 3, 2},
                               {8, 8, 8, 1},  {20, 8, 8, 1}, {5, 15, 5, 3},   {100, 200, 32, 6},
                               {1, 200, 1, 200}};
    for (const ShareCase &c : cases) {
        const ThreadShare share = share_threads(c.files, c.jobs);
        EXPECT_EQ(share.files_at_once, c.files_at_once) << c.files << " files, -j " << c.jobs;
        EXPECT_EQ(share.threads_per_file, c.threads_per_file) << c.files << " files, -j " << c.jobs;
    }
}

TEST(ProgressLine, ShareSpeedTimeLeftAndTheFilesUnderWay)
{
    ProgressSnapshot one;
    one.files = 1;
    one.share = 0.25;
    one.audio_seconds = 60;
    // 60 seconds of audio in 2 seconds is 30x, and a quarter done in 2 seconds leaves 2.0 * 0.75 /
    // 0.25 = 6 seconds.
    EXPECT_EQ(progress_line(one, 2.0, 200), " 25.0%  30.0x real time  0:06 left");
    EXPECT_EQ(progress_line(one, 0.1, 200), " 25.0%") << "no speed before it means something";

    ProgressSnapshot several = one;
    several.files = 8;
    several.finished = 3;
    several.current = "04.flac 05.flac";
    EXPECT_EQ(progress_line(several, 2.0, 200), " 25.0%  3/8 files  30.0x real time  0:06 left  04.flac 05.flac");
    // The line is cut to 19 characters for a width of 20, even between two fields.
    EXPECT_EQ(progress_line(several, 2.0, 20), " 25.0%  3/8 files  ") << "never wider than the terminal";

    ProgressSnapshot long_job = one;
    long_job.share = 0.001;
    // 7.2 * 0.999 / 0.001 is 7192.8 seconds, rounded to 7193, which is 1:59:53.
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
    files[2].name = "c.flac";
    const ProgressSnapshot snapshot = take_snapshot(files);
    EXPECT_EQ(snapshot.files, 3u);
    EXPECT_EQ(snapshot.finished, 1u);
    // The finished file counts 1, the running one 1000 / 4000 = 0.25 and the untouched one 0,
    // averaged over all three.
    EXPECT_DOUBLE_EQ(snapshot.share, 1.25 / 3);
    EXPECT_DOUBLE_EQ(snapshot.audio_seconds, 5.0);
    EXPECT_EQ(snapshot.current, "b.flac");
}

}  // namespace
