// A decode cut into segments is as trustworthy as one pass where the
// stream's own promises are wrong or the system is short of resources: a
// seek table whose sample numbers are off, a STREAMINFO maximum block size
// smaller than the frames, a file renamed over the input mid-run, a low
// descriptor limit. The output is one thread's, --start and --until are
// exact, and the reading stays about one pass (counted by the kernel's
// rchar of the run, not timed).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "sanitized.h"
#include "wrong_promises.h"

namespace {

using plghost_run::quote;

using wrong_promises::Fault;
using wrong_promises::faulted;
using wrong_promises::kRate;
using wrong_promises::params_of;

struct TrustCase {
    const char *name;
    Fault fault;
};
using test_fixtures::operator<<;

struct CountedRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    uint64_t bytes_read = 0;  // rchar of the whole run
};

// plghost `args` in `folder`, after `before` (shell commands ending in ";")
// and followed by `after`; the bytes it read come from the shell's I/O
// count, which takes in its children's once it has waited for them.
CountedRun run_counted(const std::string &folder, const std::string &args, const std::string &before = "",
                       const std::string &after = "")
{
    const std::string out = folder + "/.out", err = folder + "/.err", io = folder + "/.io";
    const std::string command = "cd " + quote(folder) + " || exit 1; " + before + " " +
                                quote(std::string(HOST_BIN_DIR) + "/plghost") + " " + args + " > " +
                                quote(out) + " 2> " + quote(err) + "; code=$?; " + after +
                                " grep rchar /proc/$$/io > " + quote(io) + "; exit $code";
    CountedRun run;
    const int status = system(("bash -c " + quote(command)).c_str());
    if (status != -1 && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    run.out = plghost_run::as_text(test_fixtures::read_file(out));
    run.err = plghost_run::as_text(test_fixtures::read_file(err));
    const std::string counts = plghost_run::as_text(test_fixtures::read_file(io));
    run.bytes_read = counts.size() > 7 ? strtoull(counts.c_str() + 7, nullptr, 10) : 0;
    return run;
}

class PlghostSegmentTrust : public testing::TestWithParam<TrustCase> {};

TEST_P(PlghostSegmentTrust, EveryThreadCountWritesOneThreadsPcmReadingAboutOnce)
{
    const TrustCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::EncodedFixture fixture(params_of(c.fault));
    const std::vector<uint8_t> flac = faulted(fixture.flac, c.fault);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    const std::string expected = plghost_run::as_text(fixture.expected);
    for (const int jobs : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        const CountedRun run =
            run_counted(folder, "decode -j " + std::to_string(jobs) + " --format raw -o - in.flac");
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out == expected) << "the PCM is not the source's";
        // One pass reads the file once; each of the (at most 20) segments'
        // seeks may read a few hundred KiB before it is given up. Decoding
        // from the start for each segment whose seek fails reads the file
        // about segments / 2 times (over 20 MB here).
        EXPECT_LT(run.bytes_read, 2 * flac.size() + (uint64_t(8) << 20)) << run.bytes_read;
    }
    // --start and --until exact to the sample where the seek cannot be trusted.
    const uint64_t first = 100 * kRate, until = 103 * kRate;
    for (const int jobs : {1, 8}) {
        const CountedRun run = run_counted(folder, "decode -j " + std::to_string(jobs) +
                                                       " --start 100 --until 103 --format raw -o - in.flac");
        ASSERT_EQ(run.exit_code, 0) << "-j " << jobs;
        EXPECT_TRUE(run.out == expected.substr(first * 2, (until - first) * 2)) << "-j " << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PlghostSegmentTrust,
                         testing::Values(TrustCase{"Clean", Fault::none},
                                         TrustCase{"ShiftedSeekTable", Fault::shifted_seek_table},
                                         TrustCase{"SmallMaxBlockSize", Fault::small_max_block_size}),
                         test_fixtures::CaseName());

// A file renamed over the input between segment starts: every segment
// still reads the file that was opened.
// Renames one file and then the other over in.flac, as a tagger or a sync
// tool replaces a file, until it is stopped.
const char kSwap[] = "while :; do cp b.flac .t && mv .t in.flac; cp a.flac .t && mv .t in.flac; done\n";

TEST(PlghostSegmentTrustInput, AFileRenamedOverTheInputChangesNothingRead)
{
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::EncodedFixture first(params_of(Fault::none), 1), second(params_of(Fault::none), 2);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/a.flac", first.flac));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/b.flac", second.flac));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/swap.sh",
                                          std::vector<uint8_t>(kSwap, kSwap + sizeof kSwap - 1)));
    const std::string a = plghost_run::as_text(first.expected), b = plghost_run::as_text(second.expected);
    for (int trial = 0; trial < 4; ++trial) {
        ASSERT_EQ(system(("cp " + quote(folder + "/a.flac") + " " + quote(folder + "/in.flac")).c_str()), 0);
        const CountedRun run =
            run_counted(folder, "decode -j 8 --format raw -o - in.flac",
                        "bash swap.sh > /dev/null 2>&1 & swapper=$!;", "kill $swapper; wait $swapper;");
        if (run.exit_code == 0) {
            EXPECT_TRUE(run.out == a || run.out == b) << "trial " << trial << ": two files joined";
        }
    }
}

struct LimitCase {
    const char *name;
    const char *limit;  // the shell's ulimit command
    // Sanitizers reserve far more address space than any limit here, and
    // their runtime opens files of its own (UBSan's type checks of the
    // plug-in fail under sixteen descriptors).
    bool needs_plain_build;
};
using test_fixtures::kSanitized;

class PlghostSegmentTrustLimits : public testing::TestWithParam<LimitCase> {};

// A limit that one thread lives with costs sixteen threads parallelism
// only: segments share the input's one descriptor, a segment that cannot
// start is decoded by the one before it, and a file that runs out beside
// others is checked again once one of them has ended.
TEST_P(PlghostSegmentTrustLimits, WhatOneThreadDecodesSixteenDecodeAndTest)
{
    const LimitCase &c = GetParam();
    if (c.needs_plain_build && kSanitized)
        GTEST_SKIP() << "a sanitizer's runtime needs more than the limit leaves";
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::EncodedFixture fixture(params_of(Fault::none));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", fixture.flac));
    std::string files;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "f" + std::to_string(i) + ".flac";
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name, fixture.flac));
        files += " " + name;
    }
    const std::string limit = std::string(c.limit) + " &&";
    const std::string expected = plghost_run::as_text(fixture.expected);
    const CountedRun one = run_counted(folder, "decode -j 1 --format raw -o - in.flac", limit);
    ASSERT_EQ(one.exit_code, 0) << "the limit is too low for one thread: " << one.err;
    for (int round = 0; round < 3; ++round) {
        const CountedRun decoded = run_counted(folder, "decode -j 16 --format raw -o - in.flac", limit);
        ASSERT_EQ(decoded.exit_code, 0) << "round " << round << ": " << decoded.err;
        EXPECT_TRUE(decoded.out == expected) << "round " << round;
        const CountedRun tested = run_counted(folder, "test -j 16" + files, limit);
        EXPECT_EQ(tested.exit_code, 0) << "round " << round << tested.out << tested.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, PlghostSegmentTrustLimits,
                         testing::Values(LimitCase{"SixteenDescriptors", "ulimit -n 16", true},
                                         LimitCase{"AddressSpace32MB", "ulimit -v 32000", true}),
                         test_fixtures::CaseName());

}  // namespace
