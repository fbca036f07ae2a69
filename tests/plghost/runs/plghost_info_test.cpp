// End-to-end runs of plghost info: the JSON keys and types that outside checks
// rely on, tag text made valid UTF-8, and the human-readable table.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using nlohmann::ordered_json;
using plghost_run::quote;

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Vorbis comments as libFLAC's encoder takes them (it refuses invalid UTF-8),
// and the byte patches that then make two of them invalid, length unchanged.
test_fixtures::FixtureParams tagged_params()
{
    test_fixtures::FixtureParams params;
    params.samples = 66150;  // 1.5 s at 44,100 Hz
    // Each ~ holds the place of a byte that tagged_flac overwrites after encoding. The names are
    // those of Vorbis comments; plghost reports ARTIST as author, DATE as year and TRACKNUMBER as
    // track.
    params.tags = {"TITLE=caf\xC3\xA9 ~!", "ARTIST=x~~y", "ALBUM=Album \xE2\x82\xAC",
                   "COMMENT=plain",        "GENRE=Rock",  "DATE=1999",
                   "TRACKNUMBER=7"};
    return params;
}

// Both strings of a pair must have the same number of bytes, here 8 and 4, because the patch is
// written in place: a longer one would overwrite what follows the tag, and a changed length would
// contradict the sizes stored in the metadata block.
const struct {
    const char *from, *to;
} kInvalidTags[] = {
    {"caf\xC3\xA9 ~!", "caf\xC3\xA9 \xFF!"},  // valid two-byte sequence, then a stray byte
    {"x~~y", "x\xE2\x82y"},                   // a three-byte sequence cut short
};

// Patching the finished file works because FLAC metadata blocks carry no checksum; the audio
// frames, which do, are left alone. The metadata also comes first, so the search meets the tag
// text before any chance match in the audio.
std::vector<uint8_t> tagged_flac()
{
    std::vector<uint8_t> bytes = test_fixtures::make_flac(tagged_params());
    for (const auto &patch : kInvalidTags) {
        // As bytes: a char holding 0xC3 does not compare equal to a uint8_t holding it.
        const std::vector<uint8_t> from(patch.from, patch.from + strlen(patch.from));
        const std::vector<uint8_t> to(patch.to, patch.to + strlen(patch.to));
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        EXPECT_NE(at, bytes.end()) << patch.from;
        // EXPECT_NE does not end the function, so this condition keeps a missing pattern from
        // being copied to the end iterator.
        if (at != bytes.end())
            std::copy(to.begin(), to.end(), at);
    }
    return bytes;
}

std::string write_fixture(const std::string &folder, const std::string &name,
                          const test_fixtures::FixtureParams &params)
{
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(test_fixtures::write_file(path, test_fixtures::make_flac(params)));
    return path;
}

std::string write_tagged(const std::string &folder)
{
    const std::string path = folder + "/tagged.flac";
    EXPECT_TRUE(test_fixtures::write_file(path, tagged_flac()));
    return path;
}

TEST(PlghostInfo, JsonHasEveryKeyWithItsTypeAndTagsAsValidUtf8)
{
    const std::string folder = plghost_run::test_folder();
    const std::string path = write_tagged(folder);
    const plghost_run::Result result = plghost_run::run(folder, "info --json " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_EQ(plghost_run::lines(result.out).size(), 1u) << result.out;

    // ordered_json keeps members in the order of the text, where the default json type would sort
    // them, so the comparison with keys checks order as well as presence.
    ordered_json info;
    ASSERT_NO_THROW(info = ordered_json::parse(result.out)) << "strict parsing refuses invalid UTF-8";
    const std::vector<std::string> keys = {
        "file",          "format",          "format_long_name", "codec",    "codec_id",     "sample_rate",
        "channels",      "bits_per_sample", "duration_us",      "bit_rate", "tags",         "total_samples",
        "file_bit_rate", "vorbis_comments", "pictures",         "warnings", "depth_decoded"};
    std::vector<std::string> found;
    for (const auto &member : info.items())
        found.push_back(member.key());
    EXPECT_EQ(found, keys);

    EXPECT_EQ(info["file"], path);
    EXPECT_EQ(info["format"], "flac_decore");
    EXPECT_EQ(info["format_long_name"], "flac decore format");
    EXPECT_EQ(info["codec"], "flac");
    // The identifier is 0xA0464C44, above the largest signed 32-bit value, so printing it as a
    // signed int would give a negative number and fail this check.
    ASSERT_TRUE(info["codec_id"].is_number_unsigned());
    EXPECT_EQ(info["codec_id"].get<uint64_t>(), 2688961604u);
    EXPECT_EQ(info["sample_rate"], 44100);
    EXPECT_EQ(info["channels"], 2);
    EXPECT_EQ(info["bits_per_sample"], 16);
    EXPECT_EQ(info["duration_us"], 1500000);
    // Rate of the decoded PCM, not of the compressed file: 44,100 × 16 × 2 = 1,411,200.
    EXPECT_EQ(info["bit_rate"], 1411200);
    ASSERT_TRUE(info["total_samples"].is_number_unsigned());
    EXPECT_EQ(info["total_samples"].get<uint64_t>(), 66150u);

    const ordered_json &tags = info["tags"];
    found.clear();
    for (const auto &member : tags.items())
        found.push_back(member.key());
    EXPECT_EQ(found,
              (std::vector<std::string>{"title", "author", "album", "comment", "genre", "year", "track"}));
    EXPECT_EQ(tags["title"], std::string("caf\xC3\xA9 ") + kReplacement + "!");
    // The cut sequence E2 82 becomes a single replacement character, not one for each of its two
    // bytes.
    EXPECT_EQ(tags["author"], std::string("x") + kReplacement + "y");
    EXPECT_EQ(tags["album"], "Album \xE2\x82\xAC");
    EXPECT_EQ(tags["comment"], "plain");
    EXPECT_EQ(tags["genre"], "Rock");
    // Year and track are written as JSON numbers although the Vorbis comments hold them as text; a
    // quoted "1999" would fail.
    ASSERT_TRUE(tags["year"].is_number_integer());
    EXPECT_EQ(tags["year"], 1999);
    ASSERT_TRUE(tags["track"].is_number_integer());
    EXPECT_EQ(tags["track"], 7);
    EXPECT_EQ(info["warnings"], ordered_json::array()) << "sound metadata warns of nothing";
}

struct StreamCase {
    const char *name;
    test_fixtures::FixtureParams params;
    const char *file_name;
    const char *forced_format;  // "" to probe
};
using test_fixtures::operator<<;

class PlghostInfoStream : public testing::TestWithParam<StreamCase> {};

TEST_P(PlghostInfoStream, DescribesWhatTheStreamDeclares)
{
    const StreamCase &c = GetParam();
    const test_fixtures::FixtureParams &params = c.params;
    const std::string folder = plghost_run::test_folder();
    const std::string path = write_fixture(folder, c.file_name, params);
    std::string args = "info --json ";
    // An empty string leaves -f out, so plghost has to recognise the stream by itself.
    if (*c.forced_format)
        args += "-f " + quote(c.forced_format) + " ";
    const plghost_run::Result result = plghost_run::run(folder, args + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ordered_json info = ordered_json::parse(result.out);
    EXPECT_EQ(info["sample_rate"], params.sample_rate);
    EXPECT_EQ(info["channels"], params.channels);
    EXPECT_EQ(info["bits_per_sample"], params.bits_per_sample);
    EXPECT_EQ(info["bit_rate"], params.sample_rate * params.bits_per_sample * params.channels);
    // Rounded to the nearest microsecond, as the table's seconds are.
    EXPECT_EQ(info["duration_us"],
              static_cast<int64_t>((params.samples * 1000000 + params.sample_rate / 2) / params.sample_rate));
    // info describes a 24-bit stream with exit code 0 and reports through this key that decode
    // would refuse it.
    EXPECT_EQ(info["depth_decoded"], params.bits_per_sample == 8 || params.bits_per_sample == 16);
    // Tags the file does not carry are null, as the table leaves them out.
    for (const char *tag : {"title", "author", "album", "comment", "genre", "year", "track"}) {
        // info is const, and operator[] on a const object must not be given a missing key, so
        // contains has to stop the test first.
        ASSERT_TRUE(info["tags"].contains(tag)) << tag;
        EXPECT_TRUE(info["tags"][tag].is_null()) << tag;
    }
}

// Six16 is the case that shows the rounding: 1,234,567 / 48,000 s is 25,720,145.83 µs, expected as
// 25,720,146, where truncation would give one less.
INSTANTIATE_TEST_SUITE_P(
    Streams, PlghostInfoStream,
    testing::Values(
        StreamCase{"Mono8", test_fixtures::params_of(1, 8, 8000, 4096, 12345), "mono8.flac", ""},
        StreamCase{"Six16", test_fixtures::params_of(6, 16, 48000, 4096, 1234567), "six.flac", ""},
        StreamCase{"Stereo24", test_fixtures::params_of(2, 24, 96000, 4096, 5000), "deep.flac", ""},
        StreamCase{"ForcedFormat", test_fixtures::params_of(2, 16, 22050, 4096, 30000), "audio.dat",
                   "flac_decore"}),
    test_fixtures::CaseName());

TEST(PlghostInfo, TableShowsEveryFieldAsValidUtf8)
{
    const std::string folder = plghost_run::test_folder();
    const std::string path = write_tagged(folder);
    const plghost_run::Result result = plghost_run::run(folder, "info " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Wraps the raw output in a JSON string only to borrow the library's UTF-8 check, which throws
    // when dump meets an invalid sequence.
    EXPECT_NO_THROW(ordered_json(result.out).dump()) << "strict dumping refuses invalid UTF-8";
    // 0xA0464C44 is the codec identifier that the JSON gives in decimal as 2688961604.
    for (const std::string &expected :
         {std::string("flac_decore"), std::string("flac decore format"), std::string("0xA0464C44"),
          std::string("44100"), std::string("1411200"), std::string("caf\xC3\xA9 ") + kReplacement + "!",
          std::string("x") + kReplacement + "y", std::string("Rock"), std::string("1999")})
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
}

TEST(PlghostInfo, FileNoFormatTakesIsExitOne)
{
    const std::string folder = plghost_run::test_folder();
    const std::string path = folder + "/notes.txt";
    ASSERT_TRUE(test_fixtures::write_file(path, std::vector<uint8_t>(3000, 'n')));
    // The same text file is given once to be probed and once with the format forced, and both ways
    // have to end in exit code 1 with nothing on stdout.
    for (const std::string &args : {"info --json " + quote(path), "info -f flac_decore " + quote(path)}) {
        const plghost_run::Result result = plghost_run::run(folder, args);
        EXPECT_EQ(result.exit_code, 1) << args;
        EXPECT_EQ(result.out, "") << args;
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_FALSE(lines.empty()) << args;
        EXPECT_EQ(lines.back().rfind("plghost: " + path + ": ", 0), 0u) << result.err;
    }
}

// A title can hold terminal control sequences: the table shows them escaped,
// the JSON as JSON escapes, and neither lets a raw control byte through.
TEST(PlghostInfo, ControlCharactersInTagsAreEscaped)
{
    const std::string folder = plghost_run::test_folder();
    test_fixtures::FixtureParams params;
    params.samples = 5000;
    // The title is split into two literals because a hex escape takes in every hex digit that
    // follows: \x07 directly before c would be read as \x07c. C2 9B in the genre is valid UTF-8
    // for the control character U+009B, so it tests escaping beyond the ASCII range.
    params.tags = {"TITLE=a\x1b[2Jb\x07"
                   "c\td",
                   "GENRE=x\xC2\x9By"};
    const std::string path = write_fixture(folder, "escapes.flac", params);

    plghost_run::Result result = plghost_run::run(folder, "info " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The output must contain a literal backslash followed by the code, hence the doubled
    // backslashes: ESC appears as \x1B, BEL as \x07 and the tab as \t.
    EXPECT_NE(result.out.find("a\\x1B[2Jb\\x07c\\td"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("x\\u009By"), std::string::npos) << result.out;
    result = plghost_run::run(folder, "info --json " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ordered_json::parse(result.out)["tags"]["title"], "a\x1b[2Jb\x07"
                                                                "c\td");
    // result holds the JSON output at this point; the table is produced again so that both forms
    // go through the same scan.
    for (const plghost_run::Result &r : {result, plghost_run::run(folder, "info " + quote(path))}) {
        // The cast below matters where char is signed: UTF-8 bytes from 0x80 up would be negative
        // and count as below 0x20. Newlines are allowed as line ends.
        for (const char c : r.out)
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
                << "raw control byte " << static_cast<int>(c);
    }
}

// STREAMINFO with a sample rate of 0: shown as unknown, never as a huge
// negative duration, and not decoded.
TEST(PlghostInfo, SampleRateZeroIsUnknown)
{
    const std::string folder = plghost_run::test_folder();
    test_fixtures::FixtureParams params;
    params.samples = 5000;
    std::vector<uint8_t> bytes = test_fixtures::make_flac(params);
    test_fixtures::set_sample_rate(bytes, 0);
    const std::string path = folder + "/rate0.flac";
    ASSERT_TRUE(test_fixtures::write_file(path, bytes));

    plghost_run::Result result = plghost_run::run(folder, "info " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("sample rate      unknown\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("duration         unknown\n"), std::string::npos) << result.out;
    // The smallest signed 64-bit integer, as it would appear if a missing duration were printed as
    // a number.
    EXPECT_EQ(result.out.find("-9223372036854775808"), std::string::npos) << result.out;
    result = plghost_run::run(folder, "info --json " + quote(path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ordered_json info = ordered_json::parse(result.out);
    // JSON keeps the declared rate as the number 0, while the duration, which would need a
    // division by it, is null, and so is the total sample count.
    EXPECT_EQ(info["sample_rate"], 0);
    EXPECT_TRUE(info["duration_us"].is_null());
    EXPECT_TRUE(info["total_samples"].is_null());

    // info succeeds on this stream but decode has to refuse it. Stderr is compared whole, so one
    // additional line would fail the test.
    result = plghost_run::run(folder, "decode -o out.wav " + quote(path));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plghost: " + path + ": cannot decode: the stream's sample rate is unknown\n");
    EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav"));
}

}  // namespace
