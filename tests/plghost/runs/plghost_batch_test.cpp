// plghost decode over several files: outputs in the -o folder named after
// their inputs, the same bytes whatever -j, failures reported per file in
// input order while the others still decode, and the clashes refused before
// any work.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;

FixtureParams small_stream(unsigned channels, unsigned bits, unsigned blocksize, uint64_t samples)
{
    FixtureParams params;
    params.channels = channels;
    params.bits_per_sample = bits;
    params.blocksize = blocksize;
    params.samples = samples;
    return params;
}

// Writes the stream and answers the PCM the plug-in hands out for it.
std::vector<uint8_t> write_stream(const std::string &path, const FixtureParams &params, uint32_t seed)
{
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, seed);
    EXPECT_TRUE(test_fixtures::write_file(path, test_fixtures::encode_flac(params, pcm)));
    return test_fixtures::expected_pcm_bytes(pcm, params.bits_per_sample);
}

TEST(PlghostBatch, OutputsAreTheSameForEveryJobCount)
{
    const std::string folder = plghost_run::test_folder();
    const std::vector<FixtureParams> streams = {
        small_stream(2, 16, 4096, 30000), small_stream(1, 8, 1152, 7001), small_stream(6, 16, 576, 9000),
        small_stream(2, 16, 192, 150000), small_stream(3, 8, 4608, 20000)};
    std::string inputs;
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string path = folder + "/track" + std::to_string(i) + ".flac";
        expected.push_back(write_stream(path, streams[i], static_cast<uint32_t>(i + 1)));
        inputs += " " + quote(path);
    }
    for (const char *jobs : {"1", "2", "5", "16"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = folder + "/raw-j" + jobs;
        const plghost_run::Result result = plghost_run::run(
            folder, std::string("decode --format raw -j ") + jobs + " -o " + quote(out + "/") + inputs);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = plghost_run::lines(result.out);
        ASSERT_EQ(lines.size(), streams.size()) << result.out;
        for (size_t i = 0; i < streams.size(); ++i) {
            const std::string input = folder + "/track" + std::to_string(i) + ".flac";
            const std::string output = out + "/track" + std::to_string(i) + ".raw";
            EXPECT_EQ(lines[i], input + " -> " + output);
            EXPECT_TRUE(test_fixtures::read_file(output) == expected[i]) << output;
        }
    }
    // WAV too: every file of -j 5 is the file of -j 1.
    for (const char *jobs : {"1", "5"}) {
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode -j ") + jobs + " -o wav-j" + jobs + "/" + inputs);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string name = "/track" + std::to_string(i) + ".wav";
        const std::vector<uint8_t> one = test_fixtures::read_file(folder + "/wav-j1" + name);
        EXPECT_FALSE(one.empty());
        EXPECT_TRUE(one == test_fixtures::read_file(folder + "/wav-j5" + name)) << name;
    }
}

enum class Broken { missing, cut, not_flac, depth24 };

struct FailingCase {
    const char *name;
    Broken broken;
    const char *file_name;  // of the broken file
    const char *reason;     // in its line
};
using test_fixtures::operator<<;

class PlghostBatchFailure : public testing::TestWithParam<FailingCase> {};

// The broken file stands between good ones: they decode, it gets one line in
// its place, and the run exits 1 after all were tried.
TEST_P(PlghostBatchFailure, OthersDecodeAndTheFailureIsReportedInOrder)
{
    const FailingCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string first = folder + "/a.flac", broken = folder + "/" + c.file_name,
                      last = folder + "/c.flac";
    const std::vector<uint8_t> first_pcm = write_stream(first, small_stream(2, 16, 4096, 50000), 1);
    const std::vector<uint8_t> last_pcm = write_stream(last, small_stream(1, 16, 1024, 40000), 2);
    std::vector<uint8_t> bytes =
        test_fixtures::make_flac(small_stream(2, c.broken == Broken::depth24 ? 24 : 16, 4096, 200000), 3);
    if (c.broken == Broken::cut)
        bytes.resize(bytes.size() / 2);
    if (c.broken == Broken::not_flac)
        bytes.assign(5000, 'x');
    if (c.broken != Broken::missing) {
        ASSERT_TRUE(test_fixtures::write_file(broken, bytes));
    }

    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = folder + "/out-j" + jobs;
        const plghost_run::Result result = plghost_run::run(
            folder, std::string("decode --format raw -j ") + jobs + " -o " + quote(out + "/") + " " +
                        quote(first) + " " + quote(broken) + " " + quote(last));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, first + " -> " + out + "/a.raw\n" + last + " -> " + out + "/c.raw\n");
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        EXPECT_EQ(lines[0].rfind("plghost: " + broken + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "plghost: 1 of 3 files failed");
        EXPECT_TRUE(test_fixtures::read_file(out + "/a.raw") == first_pcm);
        EXPECT_TRUE(test_fixtures::read_file(out + "/c.raw") == last_pcm);
        EXPECT_FALSE(plghost_run::file_exists(out + "/b.raw"));
        EXPECT_EQ(plghost_run::lines(result.out).size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlghostBatchFailure,
    testing::Values(FailingCase{"Missing", Broken::missing, "b.flac", "no such file"},
                    FailingCase{"CutShort", Broken::cut, "b.flac", "stopped before the end"},
                    FailingCase{"NotFlac", Broken::not_flac, "b.bin", "not recognised as FLAC"},
                    FailingCase{"Depth24", Broken::depth24, "b.flac", "sample depth of 24 bits"}),
    test_fixtures::CaseName());

struct RefusalCase {
    const char *name;
    // The inputs, relative to the test's folder; "out" is the output folder.
    std::vector<std::string> inputs;
    const char *output_folder;  // -o; "" for none (the current folder)
    int exit_code;
    const char *message;  // the first line, with FOLDER for the test's folder
};

// Each refusal's rule is decode_plan_test's and its words
// decode_words_test's; these runs show a usage refusal and a file refusal
// leave everything as it was.
class PlghostBatchRefusal : public testing::TestWithParam<RefusalCase> {};

// Nothing is written, not even the output folder, and every input stays.
TEST_P(PlghostBatchRefusal, NoWorkStarts)
{
    const RefusalCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    mkdir((folder + "/a").c_str(), 0755);
    mkdir((folder + "/b").c_str(), 0755);
    std::string args = "decode";
    if (*c.output_folder)
        args += std::string(" -o ") + c.output_folder;
    std::vector<std::vector<uint8_t>> originals;
    for (const std::string &input : c.inputs) {
        const std::string path = folder + "/" + input;
        if (!plghost_run::file_exists(path)) {
            ASSERT_TRUE(
                test_fixtures::write_file(path, test_fixtures::make_flac(small_stream(2, 16, 4096, 5000))));
        }
        originals.push_back(test_fixtures::read_file(path));
        args += " " + quote(input);
    }
    const plghost_run::Result result = plghost_run::run(folder, args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = plghost_run::lines(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.message);
    if (*c.output_folder && std::string(c.output_folder) != "a") {
        EXPECT_FALSE(plghost_run::file_exists(folder + "/" + c.output_folder));
    }
    for (size_t i = 0; i < c.inputs.size(); ++i)
        EXPECT_TRUE(test_fixtures::read_file(folder + "/" + c.inputs[i]) == originals[i]) << c.inputs[i];
    EXPECT_FALSE(plghost_run::file_exists(folder + "/x.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, PlghostBatchRefusal,
    testing::Values(
        RefusalCase{
            "SameNameInTwoFolders",
            {"a/x.flac", "b/x.flac"},
            "out/",
            2,
            "plghost: a/x.flac and b/x.flac would both be written to out/x.wav (plghost decode --help)"},
        // a/y.wav is a FLAC stream that would be decoded onto itself.
        RefusalCase{"OutputIsAnInput",
                    {"a/x.flac", "a/y.wav"},
                    "a",
                    2,
                    "plghost: a/y.wav: is the input file a/y.wav (plghost decode --help)"}),
    test_fixtures::CaseName());

}  // namespace
