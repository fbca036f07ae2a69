// End-to-end runs of plghost info over what a FLAC file carries besides its
// frames: every Vorbis comment and picture, no empty tag line, the length as
// a clock and the file's own bit rate.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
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
using test_support::EncodedFixture;
using test_support::FixtureParams;
using test_support::params_of;

// The data is filler, not an image: the tests compare its byte count and the declared type, text
// and dimensions, so width and height need not match any content.
test_support::FixturePicture picture_of(uint32_t type, const char *mime, uint32_t width, uint32_t height,
                                        size_t bytes)
{
    test_support::FixturePicture picture;
    picture.type = type;
    picture.mime_type = mime;
    picture.description = "art";
    picture.width = width;
    picture.height = height;
    picture.depth = 24;
    picture.data.assign(bytes, 0x5A);
    return picture;
}

// One file's metadata together with the text lines plghost must print for it.
struct InfoCase {
    const char *name;
    std::vector<std::string> tags;
    std::vector<test_support::FixturePicture> pictures;
    // Every line after "bit rate", in order.
    std::vector<std::string> tag_lines;
};

// The expected lines run in a fixed order: named fields, then every comment as stored, then
// pictures. With two TITLE comments the title line shows the first, while both appear among the
// raw comments. REPLAYGAIN_TRACK_GAIN gets no named line.
const InfoCase kInfo[] = {
    {"Untagged", {}, {}, {}},
    {"CommentsOnly",
     {"TITLE=Song", "ARTIST=Band", "REPLAYGAIN_TRACK_GAIN=-3.5 dB", "TITLE=Second title"},
     {},
     {"title            Song", "author           Band", "vorbis comment   TITLE=Song",
      "vorbis comment   ARTIST=Band", "vorbis comment   REPLAYGAIN_TRACK_GAIN=-3.5 dB",
      "vorbis comment   TITLE=Second title"}},
    {"PicturesOnly",
     {},
     {picture_of(3, "image/png", 600, 400, 1500), picture_of(4, "image/jpeg", 0, 0, 7)},
     {"picture          Cover (front), image/png, 1500 bytes, 600x400",
      "picture          Cover (back), image/jpeg, 7 bytes, 0x0"}},
    {"YearAndPicture",
     {"DATE=1999"},
     {picture_of(0, "image/gif", 32, 32, 64)},
     {"year             1999", "vorbis comment   DATE=1999", "picture          Other, image/gif, 64 bytes, 32x32"}},
};

class PlghostInfoMetadata : public testing::TestWithParam<InfoCase> {};

TEST_P(PlghostInfoMetadata, TableAndJsonShowWhatTheFileCarries)
{
    const InfoCase &c = GetParam();
    // 66,150 samples at 44.1 kHz last exactly 1.5 s, and 44100 × 2 channels × 16 bits gives the
    // 1,411,200 bit/s expected below.
    FixtureParams params = params_of(2, 16, 44100, 4096, 66150);
    params.tags = c.tags;
    params.pictures = c.pictures;
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_support::make_flac(params);
    ASSERT_TRUE(test_support::write_file(folder + "/in.flac", flac));
    // The whole file's bits over its 66,150 samples at 44.1 kHz, rounded.
    const int64_t file_rate = static_cast<int64_t>((flac.size() * 8 * 44100 + 66150 / 2) / 66150);

    plghost_run::Result result = plghost_run::run(folder, "info in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = plghost_run::lines(result.out);
    ASSERT_GE(lines.size(), 8u) << result.out;
    EXPECT_EQ(lines[6], "duration         1.5 s (0:00:01.500, 66150 samples)");
    EXPECT_EQ(lines[7], "bit rate         1411200 bit/s as PCM, " + std::to_string(file_rate) +
                            " bit/s in the file on average");
    // Compares the whole remainder, so an extra line, such as a tag with no value, fails as much
    // as a missing one; the untagged file must end after the bit rate.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()), c.tag_lines) << result.out;

    result = plghost_run::run(folder, "info --json in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ordered_json info = ordered_json::parse(result.out);
    EXPECT_EQ(info["file_bit_rate"], file_rate);
    // Starts as an empty array rather than null, so that a file without tags is compared with [].
    ordered_json comments = ordered_json::array();
    for (const std::string &tag : c.tags)
        comments.push_back({tag.substr(0, tag.find('=')), tag.substr(tag.find('=') + 1)});
    EXPECT_EQ(info["vorbis_comments"], comments);
    // Checked before the loop, which indexes both lists by the same i.
    ASSERT_EQ(info["pictures"].size(), c.pictures.size());
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        const ordered_json &shown = info["pictures"][i];
        EXPECT_EQ(shown["type"], c.pictures[i].type);
        EXPECT_EQ(shown["mime_type"], c.pictures[i].mime_type);
        EXPECT_EQ(shown["description"], c.pictures[i].description);
        EXPECT_EQ(shown["size"], c.pictures[i].data.size());
        EXPECT_EQ(shown["width"], c.pictures[i].width);
        EXPECT_EQ(shown["height"], c.pictures[i].height);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlghostInfoMetadata, testing::ValuesIn(kInfo), test_support::CaseName());

// The length as a clock, rounded to the nearest millisecond, from a total
// declared in STREAMINFO (hours of audio need no hours of frames).
TEST(PlghostInfoMetadata, DurationReadsAsAClock)
{
    // The cases sit at rounding edges. 8 samples at 8 kHz are 1 ms, so the first reads
    // 1:02:05.001. 22 samples at 44.1 kHz stay under half a millisecond and round to zero. 47,976
    // of 48,000 samples are 0.9995 s, so 59.9995 s rounds up and carries into the minutes. The
    // 36,000 s case has a total beyond 32 bits, which the ull factors allow for.
    const struct {
        unsigned rate;
        uint64_t total;
        const char *duration;
    } cases[] = {
        {8000, 8000ull * 3725 + 8, "3725.001 s (1:02:05.001, 29800008 samples)"},
        {44100, 44099, "0.999977 s (0:00:01.000, 44099 samples)"},
        {44100, 22, "0.000499 s (0:00:00.000, 22 samples)"},
        {384000, 384000ull * 36000, "36000 s (10:00:00.000, 13824000000 samples)"},
        {48000, 48000ull * 59 + 47976, "59.9995 s (0:01:00.000, 2879976 samples)"},
    };
    const std::string folder = plghost_run::test_folder();
    for (const auto &c : cases) {
        std::vector<uint8_t> flac = test_support::make_flac(params_of(1, 16, c.rate, 4096, 5000));
        // Overwrites the total in the encoded bytes; the stream still holds only 5,000 samples.
        test_support::set_total_samples(flac, c.total);
        ASSERT_TRUE(test_support::write_file(folder + "/in.flac", flac));
        const plghost_run::Result result = plghost_run::run(folder, "info in.flac");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The newlines on both sides pin the complete line, so a longer value or trailing text
        // does not match.
        EXPECT_NE(result.out.find(std::string("\nduration         ") + c.duration + "\n"), std::string::npos)
            << result.out;
    }
}

}  // namespace
