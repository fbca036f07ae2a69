// Limits that files decoded at once share: a descriptor or memory that runs
// out beside other files costs parallelism, never a file, in decode as in
// test; and results that cannot reach standard output fail the run. The
// mechanism is checked on its own, then plghost under `ulimit -n` and with
// standard output on /dev/full (these need a process of their own).
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "file_failure.h"
#include "flac_fixture.h"
#include "ordered_pool.h"
#include "plghost_run.h"
#include "sanitized.h"

namespace {

using plghost_run::quote;

// Work that holds one of `slots` while it runs, as a file holds its
// descriptors, and fails short of resources when none is free. Item
// `greedy` needs more than there are: it fails every time.
struct SlotWork {
    explicit SlotWork(size_t items, int slots, size_t greedy)
        : free(slots), greedy(greedy), succeeded(items, 0)
    {}

    WorkEnd operator()(size_t item)
    {
        const int beside = running.fetch_add(1);
        WorkEnd end = WorkEnd::done;
        if (item == greedy) {
            last_greedy_beside = beside;
            end = WorkEnd::short_of_resources;
        } else if (free.fetch_sub(1) <= 0) {
            end = WorkEnd::short_of_resources;
        } else {
            // Until the limit has been met, an item that got a slot keeps it,
            // so that the items after it find every slot taken. No item ends
            // before that, so the greedy one (handed out only once an item
            // has ended) cannot lower the bound below the slots first. The
            // bound on the wait only keeps a broken run from hanging.
            std::unique_lock<std::mutex> lock(mutex);
            met.wait_for(lock, std::chrono::minutes(2), [this] { return shortages > 0; });
            lock.unlock();
            ++succeeded[item];
        }
        if (item != greedy) {
            if (end == WorkEnd::short_of_resources) {
                std::lock_guard<std::mutex> lock(mutex);
                ++shortages;
                met.notify_all();
            }
            free.fetch_add(1);
        }
        const int left_beside = running.fetch_sub(1) - 1;
        if (item == greedy)
            last_greedy_beside = std::max(last_greedy_beside.load(), left_beside);
        return end;
    }

    std::atomic<int> free;
    std::atomic<int> running{0};
    std::mutex mutex;
    std::condition_variable met;
    int shortages = 0;
    std::atomic<int> last_greedy_beside{-1};
    const size_t greedy;
    std::vector<int> succeeded;
};

TEST(RunInOrderWithinLimits, EveryItemThatFitsAloneIsDoneOnceInOrder)
{
    constexpr size_t kItems = 60;
    for (int slots : {1, 3}) {
        SCOPED_TRACE("slots " + std::to_string(slots));
        SlotWork work(kItems, slots, 17);
        std::vector<size_t> finished;
        run_in_order_within_limits(
            kItems, 16, [&work](size_t item) { return work(item); },
            [&](size_t item) { finished.push_back(item); });
        ASSERT_EQ(finished.size(), kItems);
        for (size_t item = 0; item < kItems; ++item) {
            EXPECT_EQ(finished[item], item);
            EXPECT_EQ(work.succeeded[item], item == work.greedy ? 0 : 1) << item;
        }
        // The item that fails alone was given up only after a turn alone.
        EXPECT_EQ(work.last_greedy_beside.load(), 0);
        EXPECT_EQ(work.running.load(), 0);
        EXPECT_GT(work.shortages, 0) << "the limit was never met";
    }
}

// An exception from one item's work leaves the run, after the others end.
TEST(RunInOrderWithinLimits, AnExceptionStillLeaves)
{
    std::atomic<int> worked{0};
    EXPECT_THROW(run_in_order_within_limits(
                     20, 4,
                     [&worked](size_t item) {
                         worked.fetch_add(1);
                         if (item == 3)
                             throw std::runtime_error("item 3");
                         return WorkEnd::done;
                     },
                     [](size_t) {}),
                 std::runtime_error);
    EXPECT_GE(worked.load(), 4);
}

struct ShortageCase {
    const char *name;
    FileOutcome outcome;
    bool short_of_resources;
};
using test_fixtures::operator<<;

FileOutcome input_failed(FileFailure::Kind kind, host_session::ErrorKind status, int system_error = 0)
{
    FileOutcome outcome;
    outcome.input.emplace();
    outcome.input->kind = kind;
    outcome.input->status.kind = status;
    outcome.input->status.system_error = system_error;
    return outcome;
}

FileOutcome output_failed(OutputFailure::Kind kind, int error, bool in_place = false)
{
    FileOutcome outcome;
    outcome.output.emplace();
    outcome.output->kind = kind;
    outcome.output->error = error;
    outcome.wrote_in_place = in_place;
    return outcome;
}

class Shortage : public testing::TestWithParam<ShortageCase> {};

// What may be for want of what files at once share is tried again; what
// the file itself is at fault for, or an output that took bytes as they
// came, is not.
TEST_P(Shortage, OnlyWhatOthersMayHaveTakenIsTriedAgain)
{
    EXPECT_EQ(short_of_resources(GetParam().outcome), GetParam().short_of_resources);
}

using FK = FileFailure::Kind;
using EK = host_session::ErrorKind;
using OK = OutputFailure::Kind;
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Shortage,
    testing::Values(
        ShortageCase{"InputDescriptors", input_failed(FK::not_opened, EK::cannot_open, EMFILE), true},
        ShortageCase{"SystemDescriptors", input_failed(FK::not_opened, EK::cannot_open, ENFILE), true},
        ShortageCase{"InputNotReadable", input_failed(FK::not_opened, EK::cannot_open, EACCES), false},
        ShortageCase{"DecoderMemory", input_failed(FK::stopped, EK::out_of_memory), true},
        ShortageCase{"Damaged", input_failed(FK::stopped, EK::damaged_data), false},
        ShortageCase{"Mismatch", input_failed(FK::md5_mismatch, EK::none), false},
        ShortageCase{"WorkMemory", input_failed(FK::out_of_memory, EK::none), true},
        ShortageCase{"OutputDescriptors", output_failed(OK::cannot_create_in, EMFILE), true},
        ShortageCase{"OutputFull", output_failed(OK::cannot_write, ENOSPC), false},
        ShortageCase{"Exists", output_failed(OK::exists, 0), false},
        ShortageCase{"WrittenInPlace", output_failed(OK::cannot_write, ENOMEM, true), false}),
    test_fixtures::CaseName());

test_fixtures::FixtureParams small_stream(unsigned channels, unsigned bits, unsigned blocksize,
                                          uint64_t samples)
{
    test_fixtures::FixtureParams params;
    params.channels = channels;
    params.bits_per_sample = bits;
    params.blocksize = blocksize;
    params.samples = samples;
    return params;
}

// Twenty small files of a few shapes: their stems in `names`, and the
// files as arguments.
std::string write_batch(const std::string &folder, std::vector<std::string> *names)
{
    const test_fixtures::FixtureParams shapes[] = {
        small_stream(2, 16, 4096, 90000), small_stream(1, 8, 1152, 70001), small_stream(6, 16, 576, 30000),
        small_stream(3, 8, 4608, 50000)};
    std::string inputs;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "track" + std::to_string(i) + ".flac";
        const test_fixtures::FixtureParams &shape = shapes[i % 4];
        EXPECT_TRUE(test_fixtures::write_file(folder + "/" + name,
                                              test_fixtures::make_flac(shape, static_cast<uint32_t>(i + 1))));
        names->push_back("track" + std::to_string(i));
        inputs += " " + name;
    }
    return inputs;
}

using test_fixtures::kSanitized;

struct DescriptorLimit {
    const char *name;
    int descriptors;
};
class PlghostDescriptorLimit : public testing::TestWithParam<DescriptorLimit> {};

// Sixteen files at once under a limit that holds a few: every file is
// decoded as -j 1 decodes it, -y replaces the old outputs with whole new
// ones, no temporary file is left, and test checks every file.
TEST_P(PlghostDescriptorLimit, SixteenAtOnceDoWhatOneDoes)
{
    const DescriptorLimit &c = GetParam();
    // plghost runs until the limit refuses a descriptor, and there a
    // sanitizer's runtime fails too: UBSan's type checks probe memory
    // through a pipe, and with none to be had they call a sound object
    // invalid (met at every limit, one run in three at 32).
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's runtime needs descriptors the limit takes";
    const std::string folder = plghost_run::test_folder();
    std::vector<std::string> names;
    const std::string inputs = write_batch(folder, &names);
    const plghost_run::Result one = plghost_run::run(folder, "decode -j 1 -o one/" + inputs);
    ASSERT_EQ(one.exit_code, 0) << one.err;

    // Every other output is there already, and replaced.
    ASSERT_EQ(mkdir((folder + "/many").c_str(), 0755), 0);
    for (size_t i = 0; i < names.size(); i += 2)
        ASSERT_TRUE(test_fixtures::write_file(folder + "/many/" + names[i] + ".wav", {'o', 'l', 'd'}));
    const std::string limit = "ulimit -n " + std::to_string(c.descriptors) + " && ";
    const plghost_run::Result many = plghost_run::run(folder, "decode -y -j 16 -o many/" + inputs, "", limit);
    EXPECT_EQ(many.exit_code, 0) << many.err;
    EXPECT_EQ(many.err, "");
    const std::vector<std::string> lines = plghost_run::lines(many.out);
    ASSERT_EQ(lines.size(), names.size()) << many.out;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[i], names[i] + ".flac -> many/" + names[i] + ".wav");
        const std::vector<uint8_t> expected = test_fixtures::read_file(folder + "/one/" + names[i] + ".wav");
        ASSERT_FALSE(expected.empty()) << names[i];
        EXPECT_TRUE(test_fixtures::read_file(folder + "/many/" + names[i] + ".wav") == expected) << names[i];
    }
    EXPECT_EQ(plghost_run::folder_entries(folder + "/many").size(), names.size());

    const plghost_run::Result tested = plghost_run::run(folder, "test -j 16" + inputs, "", limit);
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
    const std::vector<std::string> verdicts = plghost_run::lines(tested.out);
    ASSERT_EQ(verdicts.size(), names.size()) << tested.out;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(verdicts[i], names[i] + ".flac: ok");
}

INSTANTIATE_TEST_SUITE_P(Limits, PlghostDescriptorLimit,
                         testing::Values(DescriptorLimit{"Twelve", 12}, DescriptorLimit{"Sixteen", 16},
                                         DescriptorLimit{"ThirtyTwo", 32}),
                         test_fixtures::CaseName());

struct FullOutputCase {
    const char *name;
    const char *args;
    const char *left;  // a file the run still makes, or ""
    const char *err;   // "": the words of a result line lost
};
class PlghostFullStandardOutput : public testing::TestWithParam<FullOutputCase> {};

// Results that cannot be written fail the run, with the words info and
// probe have for it; what was decoded stays. PCM on standard output keeps
// its own words, once.
TEST_P(PlghostFullStandardOutput, FailsWithTheWords)
{
    const FullOutputCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    for (const char *name : {"a.flac", "b.flac"})
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name,
                                              test_fixtures::make_flac(small_stream(2, 16, 1152, 4000))));
    const plghost_run::Result result =
        plghost_run::run(folder, c.args, "", "sh -c " + quote("exec \"$@\" > /dev/full") + " sh ");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, *c.err ? std::string(c.err) : "plghost: standard output: write error\n");
    if (*c.left) {
        EXPECT_TRUE(plghost_run::file_exists(folder + "/" + c.left));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlghostFullStandardOutput,
    testing::Values(FullOutputCase{"Test", "test a.flac b.flac", "", ""},
                    FullOutputCase{"TestOne", "test -j 1 a.flac", "", ""},
                    FullOutputCase{"BatchDecode", "decode -o out/ a.flac b.flac", "out/b.wav", ""},
                    FullOutputCase{"Info", "info a.flac", "", ""},
                    FullOutputCase{"PcmOnStandardOutput", "decode -o - a.flac", "",
                                   "plghost: standard output: cannot write: no space left on device\n"}),
    test_fixtures::CaseName());

}  // namespace
