// The progress line's figures for a batch: the share weighs each file by
// its samples, files leave the list of those under way when they end, and
// the count of files done is exact. Batches are run here step by step, as
// threads would advance them, from fixtures encoded with libFLAC++.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "progress.h"

namespace {

struct BatchFile {
    uint64_t samples;  // per channel, all written when it ends
    uint64_t bytes;    // its FLAC stream's size
    bool declares_length = true;
};

// One file of `samples` 16-bit stereo samples, its size that of the stream
// libFLAC++ makes of it.
BatchFile encoded(uint64_t samples, uint32_t seed, bool declares_length = true)
{
    test_fixtures::FixtureParams params = test_fixtures::params_of(2, 16, 44100, 4096, samples);
    params.compression_level = 0;  // quick, and as true a ratio for the test
    if (!declares_length)
        params = test_fixtures::unknown_total(params);
    return {samples, test_fixtures::make_flac(params, seed).size(), declares_length};
}

// Runs `batch` on `threads` workers that take files in input order, each
// advancing a block at a time in turn, as the pipeline feeds FileProgress;
// returns the largest gap between the snapshot's share and the true share,
// the samples written over all the batch will write.
double largest_gap(const std::vector<BatchFile> &batch, size_t threads)
{
    std::deque<FileProgress> files;
    uint64_t all = 0;
    for (const BatchFile &file : batch) {
        files.emplace_back().bytes = file.bytes;
        all += file.samples;
    }
    constexpr uint64_t kBlock = 4096;
    std::vector<size_t> working;
    size_t next = 0;
    uint64_t written = 0;
    double gap = 0;
    while (next < batch.size() || !working.empty()) {
        while (working.size() < threads && next < batch.size()) {
            FileProgress &file = files[next];
            file.state = FileProgress::running;
            file.sample_rate = 44100;
            file.total = batch[next].declares_length ? batch[next].samples : 0;
            working.push_back(next++);
        }
        for (size_t slot = 0; slot < working.size();) {
            const size_t index = working[slot];
            FileProgress &file = files[index];
            const uint64_t step = std::min(kBlock, batch[index].samples - file.done.load());
            file.add(step);
            written += step;
            if (file.done.load() == batch[index].samples) {
                file.state = FileProgress::finished;
                working.erase(working.begin() + static_cast<long>(slot));
            } else {
                ++slot;
            }
            const double truth = static_cast<double>(written) / static_cast<double>(all);
            gap = std::max(gap, std::abs(take_snapshot(files).share - truth));
        }
    }
    EXPECT_EQ(take_snapshot(files).share, 1.0);
    return gap;
}

// Two long files and many short ones, in either order and on one to four
// threads: the share stays within a few percent of the samples written.
// Weighing each file alike, as the line did, showed under 1% while both
// long files were nearly done.
TEST(ProgressShare, MixedBatchWithinAFewPercentOfTheSamplesWritten)
{
    const BatchFile long_one = encoded(300000, 1), long_two = encoded(250000, 2);
    std::vector<BatchFile> shorts;
    for (uint32_t i = 0; i < 30; ++i)
        shorts.push_back(encoded(4000 + 1000 * (i % 5), 10 + i));
    std::vector<BatchFile> long_first = {long_one, long_two};
    long_first.insert(long_first.end(), shorts.begin(), shorts.end());
    std::vector<BatchFile> long_last = shorts;
    long_last.push_back(long_one);
    long_last.push_back(long_two);
    std::vector<BatchFile> long_between = shorts;
    long_between.insert(long_between.begin() + 15, long_one);
    long_between.insert(long_between.begin() + 4, long_two);
    // Streams that declare no length weigh their bytes at the others' rate.
    std::vector<BatchFile> some_without_length = long_first;
    some_without_length[1] = encoded(250000, 2, false);
    some_without_length[7] = encoded(6000, 17, false);

    const struct {
        const char *name;
        const std::vector<BatchFile> &batch;
    } orders[] = {{"long first", long_first},
                  {"long last", long_last},
                  {"long between", long_between},
                  {"some without length", some_without_length}};
    for (const auto &order : orders) {
        for (const size_t threads : {1, 2, 4}) {
            SCOPED_TRACE(std::string(order.name) + ", " + std::to_string(threads) + " threads");
            EXPECT_LT(largest_gap(order.batch, threads), 0.03);
        }
    }
}

// A file that ends, failed or not, leaves the files under way and counts
// as done at once. The share shows only what was decoded: a failed file
// keeps its length, undone, but the time left waits on none of it.
TEST(ProgressShare, EndedFilesLeaveTheListAndCountAsDone)
{
    std::deque<FileProgress> files;
    for (const char *name : {"dir/a.flac", "dir/b.flac", "dir/c.flac", "dir/d.flac"}) {
        FileProgress &file = files.emplace_back();
        file.name = name;
        file.bytes = 1000;
        file.sample_rate = 1000;
        file.total = 4000;
        file.state = FileProgress::running;
    }
    files[0].add(4000);
    files[0].state = FileProgress::finished;
    files[1].add(1000);
    files[1].state = FileProgress::failed;  // stopped a quarter in
    files[2].add(2000);
    files[3].total = 0;
    files[3].state = FileProgress::waiting;

    ProgressSnapshot snapshot = take_snapshot(files);
    EXPECT_EQ(snapshot.files, 4u);
    EXPECT_EQ(snapshot.finished, 2u);
    EXPECT_EQ(snapshot.current, "c.flac");
    EXPECT_DOUBLE_EQ(snapshot.audio_seconds, 7.0);
    // Done: 4000 + 1000 + 2000 of 4 × 4000 (d: its bytes at the 4 samples
    // per byte of the others); 3000 of b's will not come.
    EXPECT_NEAR(snapshot.share, 7000.0 / 16000.0, 1e-9);
    EXPECT_NEAR(snapshot.never_done, 3000.0 / 16000.0, 1e-9);
    // 6000 samples to come at 7000 in 7 s.
    EXPECT_NE(progress_line(snapshot, 7.0, 200).find("  0:06 left"), std::string::npos)
        << progress_line(snapshot, 7.0, 200);

    files[2].add(2000);
    files[2].state = FileProgress::finished;
    files[3].state = FileProgress::failed;  // at its open: nothing known, nothing done
    snapshot = take_snapshot(files);
    EXPECT_EQ(snapshot.finished, 4u);
    EXPECT_EQ(snapshot.current, "");
    EXPECT_NEAR(snapshot.share, 9000.0 / 12000.0, 1e-9);
    EXPECT_EQ(progress_line(snapshot, 9.0, 200).find("left"), std::string::npos) << "nothing is left";
}

// Before any file has a length, whole files weigh their bytes; a file of
// no known size weighs the mean of the others.
TEST(ProgressShare, WithoutAnyLengthWholeFilesWeighTheirBytes)
{
    std::deque<FileProgress> files;
    for (const uint64_t bytes : {6000u, 1000u, 3000u, 0u}) {
        FileProgress &file = files.emplace_back();
        file.bytes = bytes;
    }
    EXPECT_DOUBLE_EQ(take_snapshot(files).share, 0.0);
    files[0].state = FileProgress::finished;
    files[0].add(100);  // samples, which cannot be weighed against bytes yet
    files[1].state = FileProgress::running;
    files[1].add(50);
    // 6000 of 6000 + 1000 + 3000 + 2000 (the mean of those still to do).
    EXPECT_NEAR(take_snapshot(files).share, 0.5, 1e-9);

    std::deque<FileProgress> none(3);
    EXPECT_DOUBLE_EQ(take_snapshot(none).share, 0.0);
    none[1].state = FileProgress::failed;
    EXPECT_NEAR(take_snapshot(none).share, 1.0 / 3.0, 1e-9);
}

}  // namespace
