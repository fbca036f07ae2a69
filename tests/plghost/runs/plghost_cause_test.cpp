// plghost's lines name a failure's true cause, in every command: an
// unreadable file is "permission denied", not "no such file"; a read error
// is an input/output error, not an unknown format; a stream that ends before
// its declared length says so, cut in a frame or between two; a frame unlike
// STREAMINFO says what differs, from the first frame on.
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "stopping_streams.h"

namespace {

using test_fixtures::params_of;

// 20,480 samples in whole frames of 1,024, declaring 40,960.
std::vector<uint8_t> cut_at_a_frame_boundary()
{
    std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 20480));
    test_fixtures::set_total_samples(flac, 40960);
    return flac;
}

// Mono frames under a STREAMINFO that declares 5 channels.
std::vector<uint8_t> five_channels_declared()
{
    std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(1, 16, 44100, 1024, 10000));
    test_fixtures::set_streaminfo_field(flac, test_fixtures::streaminfo::kChannelsLessOne, 4);
    return flac;
}

std::vector<uint8_t> changing_to(const test_fixtures::FixtureParams &second)
{
    return test_fixtures::make_changing_flac(params_of(2, 16, 44100, 1024, 20000), second);
}

struct CauseCase {
    const char *name;
    std::vector<uint8_t> (*make)();  // the input's bytes; nullptr: no input is written
    const char *input;               // relative to the test's folder unless absolute
    bool unreadable;                 // mode 000, and plghost runs as another user when root
    bool opens;                      // the failure comes while decoding (info and probe succeed)
    const char *reason;              // the whole reason, or its end for a decode that stopped
};
using test_fixtures::operator<<;

const CauseCase kCauses[] = {
    {"Missing", nullptr, "in.flac", false, false, "no such file"},
    {"Unreadable", test_fixtures::make_cut_flac, "in.flac", true, false, "cannot open: permission denied"},
    {"InsideAFile", test_fixtures::make_cut_flac, "in.flac/x.flac", false, false,
     "cannot open: not a directory"},
    // Reading an unmapped address of the process fails with EIO, as a bad disk does.
    {"InputOutputError", nullptr, "/proc/self/mem", false, false, "read error: input/output error"},
    {"CutInAFrame", test_fixtures::make_cut_flac, "in.flac", false, true,
     "the file ends before its declared length"},
    {"CutAtAFrameBoundary", cut_at_a_frame_boundary, "in.flac", false, true,
     "the file ends before its declared length"},
    {"FirstFrameUnlikeStreaminfo", five_channels_declared, "in.flac", false, true,
     "frame has 1 channel, STREAMINFO says 5"},
    {"ChannelsChange", [] { return changing_to(params_of(1, 16, 44100, 1024, 20000)); }, "in.flac", false,
     true, "frame at sample 20000 has 1 channel, STREAMINFO says 2"},
    {"RateChanges", [] { return changing_to(params_of(2, 16, 48000, 1024, 20000)); }, "in.flac", false, true,
     "frame at sample 20000 has 48000 Hz, STREAMINFO says 44100"},
    {"DepthChanges", [] { return changing_to(params_of(2, 8, 44100, 1024, 20000)); }, "in.flac", false, true,
     "frame at sample 20000 has 8 bits per sample, STREAMINFO says 16"},
};

class PlghostCause : public testing::TestWithParam<CauseCase> {};

TEST_P(PlghostCause, EveryCommandNamesIt)
{
    const CauseCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    if (c.make) {
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", c.make()));
    }
    std::string as_user;
    if (c.unreadable) {
        ASSERT_EQ(chmod((folder + "/in.flac").c_str(), 0), 0);
        if (geteuid() == 0)
            as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string input = plghost_run::quote(c.input);
    const std::string line = std::string(c.input) + ": ";
    struct Command {
        std::string args;
        bool on_stdout;  // test's verdicts go to standard output
    };
    std::vector<Command> commands = {{"decode --format raw -o - " + input, false}, {"test " + input, true}};
    if (!c.opens) {
        commands.push_back({"info " + input, false});
        commands.push_back({"probe " + input, false});
    }
    for (const Command &command : commands) {
        const plghost_run::Result result = plghost_run::run(folder, command.args, "", as_user);
        EXPECT_EQ(result.exit_code, 1) << command.args << ": " << result.err;
        const std::vector<std::string> lines =
            plghost_run::lines(command.on_stdout ? result.out : result.err);
        ASSERT_FALSE(lines.empty()) << command.args;
        const std::string &first = lines.front();
        const std::string prefix = (command.on_stdout ? "" : "plghost: ") + line;
        EXPECT_EQ(first.rfind(prefix, 0), 0u) << command.args << ": " << first;
        if (c.opens) {
            const std::string end = std::string(": ") + c.reason;
            EXPECT_TRUE(first.size() > end.size() &&
                        first.compare(first.size() - end.size(), end.size(), end) == 0)
                << command.args << ": " << first;
            EXPECT_NE(first.find("stopped"), std::string::npos) << first;
        } else {
            EXPECT_EQ(first, prefix + c.reason) << command.args;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlghostCause, testing::ValuesIn(kCauses), test_fixtures::CaseName());

// With a descriptor or two to spare, files opened at once run out of them:
// each is reported for that, never as missing.
TEST(PlghostCauseLimits, TooManyOpenFilesIsNotNoSuchFile)
{
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 4096, 40000));
    std::string inputs;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "in" + std::to_string(i) + ".flac";
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name, flac));
        inputs += " " + name;
    }
    const plghost_run::Result result = plghost_run::run(folder, "test -j 16" + inputs, "", "ulimit -n 4; ");
    EXPECT_EQ(result.out.find("no such file"), std::string::npos) << result.out;
    for (const std::string &verdict : plghost_run::lines(result.out)) {
        const size_t colon = verdict.find(": ");
        ASSERT_NE(colon, std::string::npos) << verdict;
        const std::string text = verdict.substr(colon + 2);
        if (text.rfind("cannot", 0) == 0) {
            EXPECT_EQ(text, "cannot open: too many open files") << verdict;
        }
    }
}

// Standard input cannot be probed again, yet its header failure is still
// worded as the only input format that reads files has it.
TEST(PlghostCauseStandardInput, HeaderFailureKeepsTheFormatsWords)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(
        folder + "/in.flac",
        test_fixtures::streaminfo_as_padding(test_fixtures::make_flac(params_of(2, 16, 8000, 1024, 4000)))));
    for (const char *input : {"in.flac", "- < in.flac"}) {
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode --format raw -o - ") + input);
        EXPECT_EQ(result.exit_code, 1);
        const std::string name = input[0] == '-' ? "-" : input;
        EXPECT_EQ(result.err,
                  "plghost: " + name +
                      ": cannot read the FLAC header: the STREAMINFO block is damaged or missing\n");
    }
}

}  // namespace
