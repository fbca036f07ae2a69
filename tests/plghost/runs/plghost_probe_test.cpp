// End-to-end runs of plghost probe and formats, and the exit codes every
// command shares.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;

// Each test takes a folder, writes the input it needs there, hands a command line to
// plghost_run::run and checks the exit code, out and err of the Result. The probe cases and the
// failing command lines are parameter tables, so a new case is a new row; the plugin folder tests
// stand alone. flac_bytes supplies the valid stream, which some probe rows then cut short.
std::vector<uint8_t> flac_bytes()
{
    test_fixtures::FixtureParams params;
    params.samples = 4000;
    return test_fixtures::make_flac(params);
}

struct ProbeCase {
    const char *name;
    const char *file_name;
    // 0 is a real size, the empty file, so keeping the whole source needs a negative value.
    long size;         // bytes of the source kept (-1: all)
    bool flac_source;  // the FLAC fixture, else bytes without the signature
    // Printed even when no format claims the file: a score of 0 goes with a null format.
    int score;
    // Picks the exit code, the error line and the format field together, so these cannot disagree
    // within a row.
    bool claimed;
};
using test_fixtures::operator<<;

class PlghostProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(PlghostProbe, JsonGivesTheScoreAndWinner)
{
    const ProbeCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    std::vector<uint8_t> bytes = c.flac_source ? flac_bytes() : std::vector<uint8_t>(4096, 'x');
    if (c.size >= 0) {
        // Without this, resize would pad a shorter source with zeros and the row would test other
        // bytes than it names.
        ASSERT_GE(bytes.size(), static_cast<size_t>(c.size));
        bytes.resize(static_cast<size_t>(c.size));
    }
    ASSERT_TRUE(c.size >= 0 || bytes.size() > 1024) << "a whole fixture must pass the size test";
    const std::string path = folder + "/" + c.file_name;
    ASSERT_TRUE(test_fixtures::write_file(path, bytes));

    const plghost_run::Result result = plghost_run::run(folder, "probe --json " + quote(path));
    // A file no format claims is one plghost could not handle.
    EXPECT_EQ(result.exit_code, c.claimed ? 0 : 1) << result.err;
    EXPECT_EQ(result.err, c.claimed ? "" : "plghost: " + path + ": not recognised by any input format\n");
    // The whole line is compared, so key order, spacing and the final newline count, and a second
    // registered format would break it. The path goes in unescaped, so it must hold no character
    // that JSON escapes. FlacOf1024Bytes expects a score of 0 and a bare null, without quotes.
    const std::string expected = "{\"file\": \"" + path +
                                 "\", \"scores\": {\"flac_decore\": " + std::to_string(c.score) +
                                 "}, \"format\": " + (c.claimed ? "\"flac_decore\"" : "null") + "}\n";
    EXPECT_EQ(result.out, expected);
}

// The 1025 and 1024 byte rows pin the limit: one byte less of the same stream drops the score from
// 100 to 0, even under a .flac name. The two 2048 byte rows hold equal bytes, so the 55 comes from
// the name alone, here in upper case.
INSTANTIATE_TEST_SUITE_P(Files, PlghostProbe,
                         testing::Values(ProbeCase{"FlacUnderAnyName", "clip.bin", -1, true, 100, true},
                                         ProbeCase{"FlacOf1025Bytes", "cut.mp3", 1025, true, 100, true},
                                         ProbeCase{"FlacOf1024Bytes", "short.flac", 1024, true, 0, false},
                                         ProbeCase{"OtherBytesNamedFlac", "noise.FLAC", 2048, false, 55,
                                                   true},
                                         ProbeCase{"OtherBytes", "noise.wav", 2048, false, 0, false},
                                         ProbeCase{"EmptyFile", "empty.flac", 0, false, 0, false}),
                         test_fixtures::CaseName());

TEST(Plghost, FormatsListsTheRegisteredFormatAndCodec)
{
    const std::string folder = plghost_run::test_folder();
    const plghost_run::Result result = plghost_run::run(folder, "formats");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("flac_decore"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("flac decore format"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("audio"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0xA0464C44"), std::string::npos) << result.out;
}

TEST(Plghost, PluginsFolderOptionReportsBrokenLibrariesAndGoesOn)
{
    const std::string folder = plghost_run::test_folder();
    const std::string plugins = BROKEN_PLUGIN_DIR;
    const plghost_run::Result result = plghost_run::run(folder, "--plugins " + quote(plugins) + " formats");
    EXPECT_EQ(result.exit_code, 0);
    // The folder must hold the working plugin beside the broken ones, since a folder without
    // plugins registers no format.
    EXPECT_NE(result.out.find("flac_decore"), std::string::npos) << result.out;
    const std::vector<std::string> lines = plghost_run::lines(result.err);
    // Stops the test before the indexes below could run past the end. They also rely on the
    // libraries being reported in name order.
    ASSERT_EQ(lines.size(), 3u) << result.err;
    EXPECT_EQ(lines[0], "plghost: " + plugins + "/libfailing_entry_plugin.plg: plugin_open answered -22");
    EXPECT_EQ(lines[1], "plghost: " + plugins + "/libno_entry_plugin.plg: no plugin_open");
    // Searching back from position 0 can match only at the start, so this checks a prefix and
    // leaves the loader's own wording open.
    EXPECT_EQ(lines[2].rfind("plghost: " + plugins + "/libnot_a_library.plg: cannot load: ", 0), 0u);
}

TEST(Plghost, EmptyPluginsFolderRegistersNothing)
{
    const std::string folder = plghost_run::test_folder();
    const std::string flac = folder + "/clip.flac";
    ASSERT_TRUE(test_fixtures::write_file(flac, flac_bytes()));
    // The folder holds only the clip, no plugin. That clip scores 100 elsewhere, so the empty
    // scores come from the missing format and not from the input.
    const plghost_run::Result result =
        plghost_run::run(folder, "--plugins " + quote(folder) + " probe --json " + quote(flac));
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "{\"file\": \"" + flac + "\", \"scores\": {}, \"format\": null}\n");
}

struct FailureCase {
    const char *name;
    const char *args;  // "%s" stands for a file that does not exist
    // A 1 also turns on the check of the single error line; for a 2 the error text only has to be
    // non-empty.
    int exit_code;
};
class PlghostFailure : public testing::TestWithParam<FailureCase> {};

// A missing file is exit 1 with one "plghost: FILE: reason" line; usage errors are
// exit 2. Neither writes a result.
TEST_P(PlghostFailure, ExitCodeAndNoResult)
{
    const FailureCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string missing = folder + "/missing.flac";
    std::string args = c.args;
    // Only the first placeholder is replaced, and a row without one runs as written.
    const size_t at = args.find("%s");
    if (at != std::string::npos)
        args.replace(at, 2, quote(missing));

    const plghost_run::Result result = plghost_run::run(folder, args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    if (c.exit_code == 1) {
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("plghost: " + missing + ": ", 0), 0u) << lines[0];
    }
    // Catches a decode that creates its output before it has opened the input.
    EXPECT_FALSE(plghost_run::file_exists(folder + "/missing.wav"));
}

// Most usage rows also name the missing file, yet expect 2 and not 1: the command line has to be
// refused before the file is looked at. A plugins folder that does not exist is a usage error too,
// unlike a broken library inside one, which leaves the exit code at 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, PlghostFailure,
    testing::Values(FailureCase{"ProbeMissingFile", "probe --json %s", 1},
                    FailureCase{"InfoMissingFile", "info --json %s", 1},
                    FailureCase{"DecodeMissingFile", "decode %s", 1}, FailureCase{"NoCommand", "", 2},
                    FailureCase{"UnknownCommand", "play %s", 2},
                    FailureCase{"ProbeWithoutFile", "probe --json", 2},
                    FailureCase{"UnknownOption", "probe --loud %s", 2},
                    FailureCase{"UnknownOutputFormat", "decode --format mp3 %s", 2},
                    FailureCase{"NegativeStart", "decode --start=-1 %s", 2},
                    FailureCase{"StartNotANumber", "decode --start soon %s", 2},
                    FailureCase{"UnknownInputFormat", "info -f no_such_format %s", 2},
                    FailureCase{"MissingPluginsFolder", "--plugins /nonexistent/dir formats", 2}),
    test_fixtures::CaseName());

}  // namespace
