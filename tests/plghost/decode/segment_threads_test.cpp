// The threads a segmented decode into a regular file starts are bounded by
// its -j and a few writers, whatever the segments do: start where planned,
// or fold into the segment before them (a seek table 7 s off, a maximum
// block size smaller than the blocks), which then hands on the PCM a frame
// at a time. Before, every part written at its offset had a thread of its
// own: some 360 for a folded stream here. The starts are counted by the
// hook every start asks, which lets each one through.
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "file_pipeline.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "thread_start.h"
#include "wrong_promises.h"

namespace {

using wrong_promises::Fault;
using wrong_promises::faulted;

constexpr int kJobs = 8;
// The file's 8 segment threads and at most 2 writers, with room to spare.
constexpr int kMostStarts = kJobs + 8;

struct ThreadCase {
    const char *name;
    Fault fault;
    bool folds;  // the later segments cannot start where planned
};
using test_fixtures::operator<<;

test_fixtures::EncodedFixture fixture_for(Fault fault)
{
    return test_fixtures::EncodedFixture(wrong_promises::params_of(fault));
}

std::atomic<int> starts{0};

bool count_start()
{
    ++starts;
    return false;
}

class SegmentThreads : public testing::TestWithParam<ThreadCase> {
protected:
    static void SetUpTestSuite()
    {
        static PluginLoader loader;
        loader.load_folder(HOST_BIN_DIR);
    }
    void SetUp() override
    {
        starts.store(0);
        set_thread_start_refusal(count_start);
    }
    void TearDown() override { set_thread_start_refusal(nullptr); }
};

TEST_P(SegmentThreads, IntoAFileStartAFewWhateverTheSegmentsDo)
{
    const ThreadCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::EncodedFixture fixture = fixture_for(c.fault);
    const std::string input = folder + "/in.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, faulted(fixture.flac, c.fault)));
    for (const int jobs : {1, kJobs}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        DecodePlan plan;
        plan.source.input = input;
        plan.source.threads = jobs;
        plan.output = folder + "/out-" + std::to_string(jobs) + ".raw";
        plan.format = OutputFormat::raw;
        starts.store(0);
        const FileOutcome outcome = run_file(plan, nullptr, stdout);
        ASSERT_TRUE(outcome.ok());
        EXPECT_TRUE(outcome.signature_checked);
        EXPECT_TRUE(test_fixtures::read_file(plan.output) == fixture.expected) << "not the source's PCM";
        if (jobs == 1)
            continue;
        EXPECT_EQ(outcome.sessions_decoding == 1, c.folds) << outcome.sessions_decoding << " sessions";
        EXPECT_LE(starts.load(), kMostStarts);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SegmentThreads,
                         testing::Values(ThreadCase{"Clean", Fault::none, false},
                                         ThreadCase{"ShiftedSeekTable", Fault::shifted_seek_table, true},
                                         ThreadCase{"SmallMaxBlockSize", Fault::small_max_block_size, true}),
                         test_fixtures::CaseName());

}  // namespace
