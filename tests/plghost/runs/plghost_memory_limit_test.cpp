// Under an address-space limit plghost fails a file only as out of memory:
// no signal, no good data called damaged or unreadable, and only whole
// outputs left, whichever allocation the limit refuses (libFLAC's, the
// runtime's, a thread's, plghost's own). The limits step through the range
// where one thread's work, then the threads, then the files stop fitting.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "plghost_run.h"
#include "sanitized.h"

namespace {

using plghost_run::quote;

using test_fixtures::kSanitized;

// Address-space limits in KiB, as ulimit -v takes them.
const int kLimits[] = {8000, 8400, 8800, 9200, 9600, 10050, 10250, 10500, 10800, 11400, 12400};
constexpr int kBatch = 8;
constexpr size_t kWavHeaderBytes = 44;

// What a run under the limit may say beside its results: that memory ran
// out (for a file or for the run), or that it could not start at all or
// load its plug-in (the dynamic loader's words for a mapping refused).
bool honest_line(const std::string &line)
{
    const std::string oom = ": out of memory";
    if (line.size() >= oom.size() && line.compare(line.size() - oom.size(), oom.size(), oom) == 0)
        return true;
    return line.find(" files failed") != std::string::npos ||
           line.find("cannot read plug-in folder: Cannot allocate memory") != std::string::npos ||
           line.find("failed to map segment from shared object") != std::string::npos ||
           line.find("warning: no plug-in (*.plg) was loaded") != std::string::npos ||
           line.find("error while loading shared libraries") != std::string::npos;
}

// A result line of a file that went well.
bool result_line(const std::string &line)
{
    const std::string ok = ": ok";
    return line.find(" -> ") != std::string::npos ||
           (line.size() >= ok.size() && line.compare(line.size() - ok.size(), ok.size(), ok) == 0);
}

TEST(PlghostMemoryLimit, EveryLimitEndsInResultsOrOutOfMemory)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's runtime reserves far more address space than any limit here";
    const std::string folder = plghost_run::test_folder();
    test_fixtures::FixtureParams params;
    params.samples = 10 * 44100;
    params.compression_level = 1;
    const test_fixtures::EncodedFixture fixture(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/one.flac", fixture.flac));
    std::string batch;
    for (int i = 0; i < kBatch; ++i) {
        const std::string name = "b" + std::to_string(i) + ".flac";
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name, fixture.flac));
        batch += " " + name;
    }
    const std::string commands[] = {"test -j 1 one.flac", "test -j 4 one.flac", "info one.flac",
                                    "decode -y -j 4 -o out/" + batch};
    int failed_runs = 0, whole_runs = 0, limits_run = 0;
    for (const int limit : kLimits) {
        // Below some limit the process cannot start at all: the dynamic
        // loader cannot map a library, or the C++ runtime's own start-up
        // allocations fail before main (abort, "terminate called without an
        // active exception"). Where the smallest run of plghost fails, the
        // limit says nothing of plghost's handling of memory.
        const std::string under_limit = "ulimit -v " + std::to_string(limit) + "; ";
        if (plghost_run::run(folder, "--version", "", under_limit).exit_code != 0)
            continue;
        ++limits_run;
        for (const std::string &command : commands) {
            SCOPED_TRACE("ulimit -v " + std::to_string(limit) + "; plghost " + command);
            const plghost_run::Result run = plghost_run::run(folder, command, "", under_limit);
            const bool refused_start =
                run.exit_code == 127 &&
                run.err.find("error while loading shared libraries") != std::string::npos;
            ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1 || refused_start)
                << "exit " << run.exit_code << ": " << run.err;
            EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
            if (run.exit_code != 0) {
                ++failed_runs;
                for (const std::string &line : plghost_run::lines(run.err))
                    EXPECT_TRUE(honest_line(line)) << line;
                if (command.compare(0, 4, "info") != 0) {
                    for (const std::string &line : plghost_run::lines(run.out))
                        EXPECT_TRUE(result_line(line) || honest_line(line)) << line;
                }
            } else {
                ++whole_runs;
            }
            if (command.compare(0, 6, "decode") != 0)
                continue;
            // Every output there is whole; no temporary file is left.
            for (const std::string &name : plghost_run::folder_entries(folder + "/out")) {
                SCOPED_TRACE(name);
                const std::vector<uint8_t> wav = test_fixtures::read_file(folder + "/out/" + name);
                ASSERT_EQ(wav.size(), kWavHeaderBytes + fixture.expected.size());
                EXPECT_TRUE(std::equal(fixture.expected.begin(), fixture.expected.end(),
                                       wav.begin() + kWavHeaderBytes));
            }
            ASSERT_EQ(system(("rm -rf " + quote(folder + "/out")).c_str()), 0);
        }
    }
    // The largest limit leaves room to start: the scan ran somewhere.
    EXPECT_GT(limits_run, 0);
    RecordProperty("failed_runs", failed_runs);
    RecordProperty("whole_runs", whole_runs);
}

}  // namespace
