// plghost decode's command line as a user meets it: where each output goes
// and in what form, times in seconds or h:mm:ss cut the decode at exactly
// the samples libFLAC gives there, and every usage error is one plain line
// that creates nothing.
#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "reference_decoder.h"

namespace {

using plghost_run::quote;

struct Output {
    const char *path;  // relative to the test's folder
    bool wav;          // else raw PCM
};

struct PlacementCase {
    const char *name;
    std::vector<std::string> inputs;   // FLAC streams written before the run
    std::vector<std::string> folders;  // made before the run
    const char *args;                  // after "decode"
    std::vector<Output> outputs;       // every file the run adds
};
using test_fixtures::operator<<;

// Every regular file under `folder`, relative to it, without run()'s own.
std::vector<std::string> files_under(const std::string &folder, const std::string &prefix = "")
{
    std::vector<std::string> found;
    for (const std::string &entry : plghost_run::folder_entries(folder + "/" + prefix)) {
        const std::string relative = prefix + entry;
        struct stat st;
        if (stat((folder + "/" + relative).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const std::vector<std::string> inner = files_under(folder, relative + "/");
            found.insert(found.end(), inner.begin(), inner.end());
        } else {
            found.push_back(relative);
        }
    }
    return found;
}

// The plan's every rule for names and formats is decode_plan_test's; these
// runs show decode writes where the plan says, in the form it says, and
// nothing else.
class PlghostOutputPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlghostOutputPlacement, EachOutputWhereAndAsItsNameSays)
{
    const PlacementCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::FixtureParams params = test_fixtures::params_of(2, 16, 44100, 1024, 3000);
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    const std::vector<uint8_t> flac = test_fixtures::encode_flac(params, pcm);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    for (const std::string &made : c.folders)
        ASSERT_EQ(system(("mkdir -p " + quote(folder + "/" + made)).c_str()), 0);
    for (const std::string &input : c.inputs) {
        ASSERT_EQ(system(("mkdir -p \"$(dirname " + quote(folder + "/" + input) + ")\"").c_str()), 0);
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + input, flac));
    }
    const std::vector<std::string> before = files_under(folder);

    const plghost_run::Result result = plghost_run::run(folder, std::string("decode ") + c.args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> wanted = before;
    for (const Output &output : c.outputs) {
        wanted.push_back(output.path);
        const std::vector<uint8_t> bytes = test_fixtures::read_file(folder + "/" + output.path);
        if (output.wav) {
            ASSERT_EQ(bytes.size(), 44 + expected.size()) << output.path;
            EXPECT_EQ(plghost_run::as_text(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), "RIFF");
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 44)) << output.path;
        } else {
            EXPECT_TRUE(bytes == expected) << output.path << " is not raw PCM";
        }
    }
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(files_under(folder), wanted) << "nothing else is written";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlghostOutputPlacement,
    testing::Values(
        PlacementCase{"BesideTheInput", {"music/a.flac"}, {}, "music/a.flac", {{"music/a.wav", true}}},
        PlacementCase{"BesideAnInputHere", {"a.flac"}, {}, "a.flac", {{"a.wav", true}}},
        PlacementCase{"IntoNewNestedFolders",
                      {"music/a.flac"},
                      {},
                      "-o out/deep/ music/a.flac",
                      {{"out/deep/a.wav", true}}},
        PlacementCase{"SeveralIntoAFolder",
                      {"music/a.flac", "music/b.flac"},
                      {},
                      "-o wav/ music/a.flac music/b.flac",
                      {{"wav/a.wav", true}, {"wav/b.wav", true}}},
        PlacementCase{"NamedRaw", {"music/a.flac"}, {}, "-o x.raw music/a.flac", {{"x.raw", false}}},
        PlacementCase{"StandardInputToANamedFile",
                      {"music/a.flac"},
                      {},
                      "-o x.pcm - < music/a.flac",
                      {{"x.pcm", false}}}),
    test_fixtures::CaseName());

// Raw output takes 8-bit samples as WAV does, unsigned: the documented form.
TEST(PlghostOutputForm, EightBitRawIsUnsigned)
{
    const std::string folder = plghost_run::test_folder();
    const test_fixtures::FixtureParams params = test_fixtures::params_of(2, 8, 8000, 256, 3001);
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    const plghost_run::Result result = plghost_run::run(folder, "decode -o out.raw in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<uint8_t> raw = test_fixtures::read_file(folder + "/out.raw");
    ASSERT_EQ(raw.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        ASSERT_EQ(raw[i], static_cast<uint8_t>(pcm[i] + 128)) << "sample " << i;
}

// A stream of `seconds` at `rate`, mono, and libFLAC's own decode of it.
struct Reference {
    std::vector<uint8_t> flac;
    std::vector<uint8_t> pcm;  // 2 bytes a sample
};

Reference reference_stream(unsigned rate, uint64_t samples, bool declares_length)
{
    test_fixtures::FixtureParams params = test_fixtures::params_of(1, 16, rate, 4096, samples);
    params.rewrite_streaminfo = declares_length;
    Reference reference;
    reference.flac = test_fixtures::make_flac(params);
    test_fixtures::ReferenceDecode decoded = test_fixtures::reference_decode(reference.flac);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples, samples);
    reference.pcm = std::move(decoded.pcm);
    return reference;
}

struct TimeCase {
    const char *name;
    unsigned rate;
    const char *start, *until;  // "": not given
    uint64_t first, end;        // the samples they stand for in a stream of `samples`
};
constexpr uint64_t kSamples44k = 45 * 44100;  // long enough for 4 segment threads
constexpr uint64_t kSamples384k = 3 * 384000;

class PlghostTimes : public testing::TestWithParam<TimeCase> {};

// One pass, segments, and a stream that declares no length: the same PCM,
// libFLAC's from `first` to `end`.
TEST_P(PlghostTimes, CutWhereLibflacHasTheSamples)
{
    const TimeCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const uint64_t samples = c.rate == 44100 ? kSamples44k : kSamples384k;
    std::string times;
    if (*c.start)
        times += std::string(" --start ") + c.start;
    if (*c.until)
        times += std::string(" --until ") + c.until;
    for (const bool declares_length : {true, false}) {
        const Reference reference = reference_stream(c.rate, samples, declares_length);
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", reference.flac));
        const std::string wanted(reference.pcm.begin() + static_cast<long>(c.first * 2),
                                 reference.pcm.begin() + static_cast<long>(c.end * 2));
        for (const char *jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string("-j ") + jobs + (declares_length ? "" : ", no declared length"));
            const plghost_run::Result result = plghost_run::run(
                folder, std::string("decode -j ") + jobs + " --format raw -o -" + times + " in.flac");
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.size(), wanted.size());
            EXPECT_TRUE(result.out == wanted) << "not libFLAC's samples " << c.first << " to " << c.end;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlghostTimes,
    testing::Values(TimeCase{"ClockToClock44k", 44100, "0:01.5", "0:20.25", 66150, 893025},
                    TimeCase{"SecondsToSeconds44k", 44100, "1.5", "40", 66150, 1764000},
                    TimeCase{"TieRoundsUp44k", 44100, "0.005", "0:00:30.005", 221, 1323221},
                    TimeCase{"UntilAlone44k", 44100, "", "0:00.005", 0, 221},
                    TimeCase{"UntilPastTheEnd44k", 44100, "10", "1:00:00", 441000, kSamples44k},
                    TimeCase{"UntilAtTheEnd44k", 44100, "0:02", "2.25e1", 88200, 992250},
                    TimeCase{"StartAlone44k", 44100, "0:00:02", "", 88200, kSamples44k},
                    TimeCase{"FfmpegUnits44k", 44100, "1500ms", "20250000us", 66150, 893025},
                    TimeCase{"TieRoundsUp384k", 384000, "0.00000390625", "1.5", 2, 576000},
                    TimeCase{"ClockToClock384k", 384000, "0:01", "0:02.5", 384000, 960000},
                    TimeCase{"UntilPastTheEnd384k", 384000, "2.9", "1:00", 1113600, kSamples384k}),
    test_fixtures::CaseName());

// Each way a usage error reaches exit 2 (the parse, the checks after it,
// -f against the plug-ins loaded, the plan, test's own refusal). Every
// mistake's words are command_line_test's, decode_plan_test's and
// decode_words_test's.
struct UsageCase {
    const char *name;
    const char *args;     // in.flac exists
    const char *message;  // the whole of stderr
};
class PlghostUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(PlghostUsage, OnePlainLineExitTwoNothingCreated)
{
    const UsageCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac",
                                          test_fixtures::make_flac(test_fixtures::FixtureParams())));
    const plghost_run::Result result = plghost_run::run(folder, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, std::string(c.message) + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{"in.flac"});
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PlghostUsage,
    testing::Values(
        UsageCase{"OutputTwice", "decode -o a.wav -o b.wav in.flac",
                  "plghost: -o/--output is given more than once (plghost decode --help)"},
        UsageCase{"NoFile", "decode", "plghost: decode needs a FILE (plghost decode --help)"},
        UsageCase{
            "UntilBeforeStart", "decode --start 2 --until 1.5 in.flac",
            "plghost: --until 1.5 is not after --start 2: nothing would be decoded (plghost decode --help)"},
        // The mistakes new users make, each named as it is, before any file
        // is looked at.
        UsageCase{
            "StandardInputIntoAFolder", "decode -o wav/ - < in.flac",
            "plghost: -o/--output wav/ is a folder, and standard input has no name to give the output "
            "in it: name the file (-o DIR/NAME.wav), or -o - for standard output (plghost decode --help)"},
        UsageCase{"UnknownInputFormatBeforeTheOutputsCheck", "decode -f bogus -o in.flac in.flac",
                  "plghost: -f/--input-format: unknown input format 'bogus'; the registered ones are "
                  "flac_decore (plghost formats lists them)"},
        UsageCase{
            "EmptyFileName", "decode in.flac ''",
            "plghost: \"\": empty file name; FILE names a file, or - for standard input (plghost decode "
            "--help)"},
        // The plug-in's codec is "flac"; its input format is another name.
        UsageCase{"InputFormatNamedAsTheCodec", "info -f flac in.flac",
                  "plghost: -f/--input-format: unknown input format 'flac'; the input format that reads flac "
                  "is flac_decore (plghost formats lists them)"},
        UsageCase{"SeveralInputsIntoAFile", "decode -o in.flac in.flac in.flac",
                  "plghost: -o/--output in.flac is a file, and several inputs go into a folder: -o DIR/ "
                  "(plghost decode --help)"},
        // flac refuses -o with several files: a new name is not made a folder.
        UsageCase{"SeveralInputsIntoANewName", "decode -o out.wav in.flac more.flac",
                  "plghost: -o/--output out.wav is no folder, and several inputs go into one: name an "
                  "existing folder, or out.wav/ to create it (plghost decode --help)"},
        // Standard input can be read once: named twice, every command refuses
        // it in the same words before reading it.
        UsageCase{"StandardInputTestedTwice", "test - - < in.flac",
                  "plghost: standard input (-) is named more than once: it can be read only once (plghost "
                  "test --help)"},
        UsageCase{"StandardInputTestedTwiceAmongFiles", "test in.flac - in.flac - < in.flac",
                  "plghost: standard input (-) is named more than once: it can be read only once (plghost "
                  "test --help)"},
        UsageCase{"StandardInputDecodedTwice", "decode -o - - - < in.flac",
                  "plghost: standard input (-) is named more than once: it can be read only once (plghost "
                  "decode --help)"}),
    test_fixtures::CaseName());

// --version after a command asks for the version, as it does before one
// (the parse for every command: command_line_test).
TEST(PlghostUsage, VersionAfterACommandIsTheVersion)
{
    const std::string folder = plghost_run::test_folder();
    const plghost_run::Result plain = plghost_run::run(folder, "--version");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const plghost_run::Result result = plghost_run::run(folder, "decode --version");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, "");
}

TEST(PlghostUsage, HelpNamesThePluginsFolderAsOneFolder)
{
    const std::string folder = plghost_run::test_folder();
    const plghost_run::Result result = plghost_run::run(folder, "--help");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("  --plugins DIR  "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("DIR:"), std::string::npos) << result.out;
}

// A name with an escape sequence and a line break is printed escaped in
// every line that names it: the failure, the batch's result, the test verdict.
TEST(PlghostNames, ControlCharactersArePrintedEscaped)
{
    const std::string folder = plghost_run::test_folder();
    const std::string name = "a\x1b[31m\nb.flac", shown = "a\\x1B[31m\\nb.flac";
    ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name,
                                          test_fixtures::make_flac(test_fixtures::FixtureParams())));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/c.flac",
                                          test_fixtures::make_flac(test_fixtures::FixtureParams())));

    plghost_run::Result result = plghost_run::run(folder, "decode " + quote("missing\x1b.flac"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plghost: missing\\x1B.flac: no such file\n");

    result = plghost_run::run(folder, "decode -o out/ " + quote(name) + " c.flac");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, shown + " -> out/a\\x1B[31m\\nb.wav\nc.flac -> out/c.wav\n");

    result = plghost_run::run(folder, "test " + quote(name));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, shown + ": ok\n");

    result = plghost_run::run(folder, "probe " + quote("x\x7f"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.find('\x7f'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("x\\x7F"), std::string::npos) << result.err;
}

// A byte that is not UTF-8 in a name is shown as the byte (every form:
// file_names_test), in the line of a file that failed too.
TEST(PlghostNames, InvalidUtf8IsShownByteForByte)
{
    const std::string folder = plghost_run::test_folder();
    const plghost_run::Result result = plghost_run::run(folder, "decode " + quote("caf\xc3\xa9\xc3.flac"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plghost: caf\xc3\xa9\\xC3.flac: no such file\n");
}

}  // namespace
