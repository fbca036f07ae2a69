// plghost's commands when the system refuses threads, as it does under a
// small address-space limit: every start after the first few fails, and the
// work goes on with the threads that did start (the calling one at least),
// to the same outputs and verdicts, without aborting.
#include <stdio.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decode_command.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "test_command.h"
#include "thread_start.h"

namespace {

using test_fixtures::EncodedFixture;
using test_fixtures::FixtureParams;

// Starts still allowed; the hook refuses every start once none are left.
std::atomic<int> starts_allowed{0};

// Returns true to refuse. Several threads may ask at once, so each permitted start is claimed by
// compare and exchange and the count never drops below zero. With one start left and two threads
// that both read 1, one swaps it to 0 and may start; the other's exchange fails, reloads 0 and is
// refused.
bool refuse_start()
{
    int left = starts_allowed.load();
    while (left > 0) {
        // A failed exchange, whether lost to another thread or spurious, writes the current count
        // into left, so the loop condition tests a fresh value.
        if (starts_allowed.compare_exchange_weak(left, left - 1))
            return false;
    }
    return true;
}

struct RefusalCase {
    const char *name;
    int starts_allowed;
};
using test_fixtures::operator<<;

// Runs each test under a fixed number of permitted starts. The count and the hook are global to
// the process, so these tests cannot run side by side in one process.
class PlghostThreadRefusal : public testing::TestWithParam<RefusalCase> {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the loader outlives this function. A plain local would be destroyed on return
        // and close its plug-ins before the first test ran.
        static PluginLoader loader;
        loader.load_folder(HOST_BIN_DIR);
    }
    void SetUp() override
    {
        // The count is set before the hook goes in, so the hook never works from what an earlier
        // test left over.
        starts_allowed.store(GetParam().starts_allowed);
        set_thread_start_refusal(refuse_start);
    }
    // Without this, later tests in the same process would still be refused their threads.
    void TearDown() override { set_thread_start_refusal(nullptr); }
};

// At 1152 samples a block even the shortest input, 20000 samples, spans 18 frames, the last one
// short.
EncodedFixture fixture(uint64_t samples, uint32_t seed)
{
    FixtureParams params;
    params.samples = samples;
    params.blocksize = 1152;
    return EncodedFixture(params, seed);
}

// The rewind is needed because the stream was just written and stands at its end; C also requires
// a reposition between writing and reading. Appending by count keeps zero bytes, which raw audio
// may contain.
std::string read_stream(FILE *stream)
{
    std::string text;
    rewind(stream);
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), stream)) > 0)
        text.append(buffer, count);
    return text;
}

TEST_P(PlghostThreadRefusal, BatchWritesEveryOutputWhole)
{
    const std::string folder = plghost_run::test_folder();
    DecodeOptions options;
    options.output = folder + "/out/";
    options.format = OutputFormat::raw;
    options.jobs = 4;
    std::vector<EncodedFixture> fixtures;
    for (uint32_t i = 0; i < 5; ++i) {
        // Lengths and seeds differ from file to file, so an output written under another input's
        // name fails the comparison.
        fixtures.push_back(fixture(20000 + 1000 * i, i + 1));
        options.files.push_back(folder + "/in" + std::to_string(i) + ".flac");
        ASSERT_TRUE(test_fixtures::write_file(options.files.back(), fixtures.back().flac));
    }
    FILE *results = tmpfile();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(run_decode(options, Printer(results)), kExitSuccess);
    fclose(results);
    for (size_t i = 0; i < fixtures.size(); ++i)
        EXPECT_EQ(test_fixtures::read_file(folder + "/out/in" + std::to_string(i) + ".raw"),
                  fixtures[i].expected)
            << i;
    // Exactly one entry for each input: no temporary or partial file may stay behind.
    EXPECT_EQ(plghost_run::folder_entries(folder + "/out").size(), fixtures.size());
}

// Segment threads and the threads that write segments at their offsets both
// meet the refusals.
TEST_P(PlghostThreadRefusal, SegmentedDecodeIsThatOfOneThread)
{
    const std::string folder = plghost_run::test_folder();
    const EncodedFixture long_file = fixture(700000, 7);
    const std::string input = folder + "/long.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, long_file.flac));
    // The permitted starts are not renewed between the two passes, so the one to standard output
    // gets only what the first left.
    for (const char *output : {"long.raw", "-"}) {
        SCOPED_TRACE(output);
        DecodeOptions options;
        options.files = {input};
        options.output = output == std::string("-") ? "-" : folder + "/" + output;
        options.format = OutputFormat::raw;
        options.jobs = 6;
        FILE *results = tmpfile();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(run_decode(options, Printer(results)), kExitSuccess);
        // For "-" the audio goes to the Printer's stream, and as it is compared whole, no message
        // may be mixed into it.
        const std::string written = read_stream(results);
        fclose(results);
        const std::vector<uint8_t> bytes = options.output == "-"
                                               ? std::vector<uint8_t>(written.begin(), written.end())
                                               : test_fixtures::read_file(options.output);
        EXPECT_TRUE(bytes == long_file.expected) << bytes.size() << " bytes of " << long_file.expected.size();
    }
}

TEST_P(PlghostThreadRefusal, TestGivesEveryVerdict)
{
    const std::string folder = plghost_run::test_folder();
    TestOptions options;
    options.jobs = 4;
    std::string expected;
    for (uint32_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> bytes = fixture(30000, i + 1).flac;
        const bool altered = i == 2;
        // Offset 26: 4 bytes of stream marker, 4 of block header and 18 of STREAMINFO fields
        // before the signature. The audio frames stay intact, so only the final comparison can
        // fail.
        if (altered)
            bytes[4 + 4 + 18] ^= 0x01;  // the first byte of STREAMINFO's MD5 signature
        options.files.push_back(folder + "/in" + std::to_string(i) + ".flac");
        ASSERT_TRUE(test_fixtures::write_file(options.files.back(), bytes));
        expected += options.files.back() + (altered ? ": MD5 mismatch\n" : ": ok\n");
    }
    FILE *results = tmpfile();
    ASSERT_NE(results, nullptr);
    // One mismatch among four files decides the exit code, though the other three are ok.
    EXPECT_EQ(run_test(options, Printer(results)), kExitFileError);
    // The expected text follows the order of the files given, so verdicts must be printed in that
    // order whichever thread finishes first.
    EXPECT_EQ(read_stream(results), expected);
    fclose(results);
}

// With 0 the calling thread does all the work. Five exceeds the four jobs of two tests but is
// below the six of the segmented one.
INSTANTIATE_TEST_SUITE_P(Starts, PlghostThreadRefusal,
                         testing::Values(RefusalCase{"NoThread", 0}, RefusalCase{"OneThread", 1},
                                         RefusalCase{"TwoThreads", 2}, RefusalCase{"FiveThreads", 5}),
                         test_fixtures::CaseName());

}  // namespace
