// decode and test read a file through one source: a damaged file ends with
// the same words whichever command read it, on one thread or in segments,
// and test cuts one long file into segments when given the threads, as
// decode does.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decode_words.h"
#include "file_failure_words.h"
#include "file_pipeline.h"
#include "file_source.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "test_words.h"

namespace {

using test_fixtures::params_of;

// 37.5 s at 8 kHz: long enough to be cut into segments at -j 4.
std::vector<uint8_t> long_stream()
{
    return test_fixtures::EncodedFixture(params_of(2, 16, 8000, 4096, 300000)).flac;
}

enum class Damage { cut, bad_frame, wrong_signature };

struct DamageCase {
    const char *name;
    Damage damage;
    int jobs;
};
using test_fixtures::operator<<;

std::vector<uint8_t> damaged(Damage damage)
{
    std::vector<uint8_t> flac = long_stream();
    switch (damage) {
    case Damage::cut: flac.resize(flac.size() * 6 / 10); break;
    case Damage::bad_frame:
        for (size_t i = flac.size() / 2; i < flac.size() / 2 + 48; ++i)
            flac[i] ^= 0x5A;
        break;
    case Damage::wrong_signature: flac[test_fixtures::kStreamInfoOffset + 18 + 3] ^= 0x01; break;
    }
    return flac;
}

// The plug-ins loaded once for the tests that run the pipeline in process.
class PlghostPipeline {
public:
    static void load_plugins()
    {
        static PluginLoader loader;
        static const bool loaded = (loader.load_folder(HOST_BIN_DIR), true);
        (void)loaded;
    }
};

// `jobs` threads decode `input` into `output`, or test it, through the one
// pipeline.
FileOutcome decoded(const std::string &input, const std::string &output, int jobs,
                    const std::string &input_format = "")
{
    DecodeOptions options;
    options.files = {input};
    options.input_format = input_format;
    options.output = output;
    options.jobs = jobs;
    const PlannedDecode planned = plan_decode(options, stdout);
    EXPECT_EQ(planned.plans.size(), 1u);
    return planned.plans.empty() ? FileOutcome() : run_file(planned.plans[0], nullptr, stdout);
}

FileOutcome tested(const std::string &input, int jobs, const std::string &input_format = "")
{
    TestOptions options;
    options.files = {input};
    options.input_format = input_format;
    options.jobs = jobs;
    const PlannedDecode planned = plan_test(options);
    EXPECT_EQ(planned.plans.size(), 1u);
    return planned.plans.empty() ? FileOutcome() : run_file(planned.plans[0], nullptr, stdout);
}

class PlghostOneSource : public testing::TestWithParam<DamageCase> {
protected:
    static void SetUpTestSuite() { PlghostPipeline::load_plugins(); }
};

TEST_P(PlghostOneSource, DecodeAndTestEndADamagedFileInTheSameWords)
{
    const DamageCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, damaged(c.damage)));

    const FileOutcome decode = decoded(input, folder + "/out.wav", c.jobs);
    const FileOutcome test = tested(input, c.jobs);
    ASSERT_TRUE(decode.input.has_value());
    EXPECT_FALSE(decode.output.has_value());
    EXPECT_EQ(decode_exit_code(decode), kExitFileError);
    ASSERT_TRUE(test.input.has_value());
    EXPECT_FALSE(test.depth_not_decoded());
    EXPECT_EQ(file_failure_exit_code(*test.input), kExitFileError);
    const std::string prefix = input + ": ";
    const std::string decode_line = decode_failure_line(decode);
    ASSERT_EQ(decode_line.rfind(prefix, 0), 0u) << decode_line;
    EXPECT_GT(decode_line.size(), prefix.size());
    EXPECT_EQ(verdict_line(input, test), decode_line);
    EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav")) << "a failed decode leaves no output";
}

INSTANTIATE_TEST_SUITE_P(Damages, PlghostOneSource,
                         testing::Values(DamageCase{"CutOneThread", Damage::cut, 1},
                                         DamageCase{"CutSegments", Damage::cut, 4},
                                         DamageCase{"BadFrameOneThread", Damage::bad_frame, 1},
                                         DamageCase{"BadFrameSegments", Damage::bad_frame, 4},
                                         DamageCase{"WrongSignatureOneThread", Damage::wrong_signature, 1},
                                         DamageCase{"WrongSignatureSegments", Damage::wrong_signature, 4}),
                         test_fixtures::CaseName());

// The words do not depend on the threads either: segments end where one
// pass ends.
TEST_F(PlghostOneSource, SegmentsEndADamagedFileAsOnePassDoes)
{
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    for (Damage damage : {Damage::cut, Damage::bad_frame, Damage::wrong_signature}) {
        ASSERT_TRUE(test_fixtures::write_file(input, damaged(damage)));
        const FileOutcome one = tested(input, 1);
        const FileOutcome segments = tested(input, 4);
        ASSERT_TRUE(one.input.has_value());
        ASSERT_TRUE(segments.input.has_value());
        EXPECT_EQ(verdict_line(input, one), verdict_line(input, segments)) << static_cast<int>(damage);
    }
}

// Where decode and test judge a sound file differently, and where they
// agree: test passes a stream without a signature and does not check a depth
// the plug-in cannot decode, which decode fails; a stream without audio fails
// both in the same words. decode's output holds the PCM only when it passed.
struct JudgedCase {
    const char *name;
    test_fixtures::FixtureParams params;
    bool signed_stream;
    const char *decode_words;  // in decode's line; "": decoded
    const char *test_words;    // after "FILE: " in test's line
    bool test_fails;
};

class PlghostPipelineJudges : public testing::TestWithParam<JudgedCase> {
protected:
    static void SetUpTestSuite() { PlghostPipeline::load_plugins(); }
};

TEST_P(PlghostPipelineJudges, DecodeAndTestFromTheSameOutcome)
{
    const JudgedCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    const std::string output = folder + "/out.raw";
    const test_fixtures::EncodedFixture fixture(c.params);
    std::vector<uint8_t> flac = fixture.flac;
    if (!c.signed_stream)
        std::fill_n(flac.begin() + test_fixtures::kStreamInfoOffset + 18, 16, 0);
    ASSERT_TRUE(test_fixtures::write_file(input, flac));

    // Named, since a stream this short is not probed as FLAC.
    const FileOutcome decode = decoded(input, output, 1, "flac_decore");
    if (*c.decode_words == '\0') {
        EXPECT_TRUE(decode.ok()) << decode_failure_line(decode);
        EXPECT_TRUE(test_fixtures::read_file(output) == fixture.expected);
    } else {
        EXPECT_NE(decode_failure_line(decode).find(c.decode_words), std::string::npos)
            << decode_failure_line(decode);
        EXPECT_FALSE(plghost_run::file_exists(output));
    }
    EXPECT_EQ(decode.signature_checked, decode.ok() && c.signed_stream);

    TestOptions options;
    options.files = {input};
    options.input_format = "flac_decore";
    const PlannedDecode planned = plan_test(options);
    ASSERT_EQ(planned.plans.size(), 1u);
    const FileOutcome test = run_file(planned.plans[0], nullptr, stdout);
    EXPECT_EQ(verdict_line(input, test), input + ": " + c.test_words);
    EXPECT_EQ(counts_as_failed(planned.plans[0], test), c.test_fails);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlghostPipelineJudges,
    testing::Values(JudgedCase{"Signed", params_of(2, 16, 8000, 1024, 30000), true, "", "ok", false},
                    JudgedCase{"Unsigned", params_of(1, 8, 8000, 1024, 30000), false, "",
                               "no MD5 signature (decoded ok)", false},
                    JudgedCase{"NoAudio", params_of(2, 16, 8000, 1024, 0), true, "no audio decoded",
                               "no audio decoded", true},
                    JudgedCase{"Depth24", params_of(2, 24, 8000, 1024, 5000), true, "sample depth of 24 bits",
                               "not checked (24 bits per sample; the plug-in decodes 8 and 16)", false}),
    test_fixtures::CaseName());

class PlghostTestSegments : public testing::Test {
protected:
    static void SetUpTestSuite() { PlghostPipeline::load_plugins(); }
};

// test reads through decode's source: one long file is cut into segments
// given threads, and passes as in one pass. (How many segments get a
// session of their own depends on the machine: the first segment decodes on
// through those whose threads have not come yet.)
TEST_F(PlghostTestSegments, OneLongFileIsReadInSegmentsGivenThreads)
{
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/long.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, long_stream()));
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        SourceRequest request;
        request.input = input;
        request.threads = threads;
        FileSource source;
        ASSERT_FALSE(source.open(request).has_value());
        EXPECT_EQ(source.plan().in_segments(), threads > 1);
        TestOptions options;
        options.files = {input};
        options.jobs = threads;
        const PlannedDecode planned = plan_test(options);
        ASSERT_EQ(planned.plans.size(), 1u);
        const FileOutcome outcome = run_file(planned.plans[0], nullptr, stdout);
        EXPECT_TRUE(outcome.ok());
        EXPECT_TRUE(outcome.signature_checked);
        if (threads == 1) {
            EXPECT_EQ(outcome.sessions_decoding, 1u);
        }
    }
}

// Through standard input nothing can be shared or seeked: one pass, and the
// same verdict.
TEST(PlghostTestSegmentsRun, StandardInputIsReadInOnePassWithTheSameVerdict)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/long.flac", long_stream()));
    const plghost_run::Result from_file = plghost_run::run(folder, "test -j 8 long.flac");
    const plghost_run::Result from_stdin = plghost_run::run(folder, "test -j 8 - < long.flac");
    EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(from_file.out, "long.flac: ok\n");
    EXPECT_EQ(from_stdin.out, "-: ok\n");
}

}  // namespace
