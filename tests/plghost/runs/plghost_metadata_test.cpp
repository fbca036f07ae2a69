// End-to-end runs of plghost over what a FLAC file carries besides its
// frames, and files no probe claims: a FLAC file too short for the probe and
// one behind an ID3v2 tag under another name decode all the same; the
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment sets the WAV's speaker mask on
// every route a decode takes; info shows every Vorbis comment and picture,
// no empty tag line, the length as a clock and the file's own bit rate; a
// pipe, a FIFO and standard input give what the path gives.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstddef>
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
using test_fixtures::EncodedFixture;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

uint32_t u32(const std::string &b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
           (static_cast<uint8_t>(b[at + 2]) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

uint16_t u16(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The fmt chunk's format tag and, for WAVE_FORMAT_EXTENSIBLE, its channel
// mask (0 otherwise); false when the output has no fmt chunk.
bool wav_speakers(const std::string &wav, uint16_t *format_tag, uint32_t *mask)
{
    const size_t fmt = wav.find("fmt ");
    if (wav.compare(0, 4, "RIFF") != 0 || fmt == std::string::npos || fmt + 8 + 16 > wav.size())
        return false;
    *format_tag = u16(wav, fmt + 8);
    *mask = *format_tag == 0xFFFE && fmt + 8 + 40 <= wav.size() ? u32(wav, fmt + 8 + 20) : 0;
    return true;
}

bool ends_with(const std::string &text, const std::vector<uint8_t> &tail)
{
    // As bytes: a char holding 0xC3 does not compare equal to a uint8_t holding it.
    return text.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), text.end() - static_cast<ptrdiff_t>(tail.size()),
                      [](uint8_t byte, char c) { return byte == static_cast<uint8_t>(c); });
}

// A FLAC file of exactly 1,024 bytes, the largest size the probe refuses:
// a comment sized to fill it.
std::vector<uint8_t> flac_of_1024_bytes(FixtureParams &params)
{
    params.tags = {"FILL=x"};
    const size_t unfilled = test_fixtures::make_flac(params).size();
    EXPECT_LT(unfilled, 1024u) << "the fixture no longer fits";
    params.tags = {"FILL=" + std::string(1 + 1024 - std::min<size_t>(unfilled, 1024), 'x')};
    std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    EXPECT_EQ(flac.size(), 1024u);
    return flac;
}

// An ID3v2.4 tag (a title frame, then padding) before the stream.
std::vector<uint8_t> behind_id3v2(const std::vector<uint8_t> &flac)
{
    const std::string title_frame = std::string("TIT2\0\0\0\x05\0\0", 10) + "\x03Song";
    std::string tag = std::string("ID3\x04\0\0\0\0\0\0", 10) + title_frame + std::string(100, '\0');
    tag[9] = static_cast<char>(tag.size() - 10);  // syncsafe size, below 128
    std::vector<uint8_t> bytes(tag.begin(), tag.end());
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    return bytes;
}

struct UnclaimedCase {
    const char *name;
    const char *file;
    FixtureParams params;
    std::vector<uint8_t> (*make)(FixtureParams &params);  // the file's bytes
};

using test_fixtures::operator<<;

const UnclaimedCase kUnclaimed[] = {
    {"TinyStereo", "tiny.flac", params_of(2, 16, 44100, 4096, 60),
     [](FixtureParams &p) { return test_fixtures::make_flac(p); }},
    {"Exactly1024Bytes", "edge.flac", params_of(1, 8, 8000, 4096, 100), flac_of_1024_bytes},
    {"Id3v2AsMp3", "song.mp3", params_of(2, 16, 44100, 4096, 20000),
     [](FixtureParams &p) {
         p.tags = {"TITLE=Behind a tag"};
         return behind_id3v2(test_fixtures::make_flac(p));
     }},
};

class PlghostUnclaimed : public testing::TestWithParam<UnclaimedCase> {};

// No probe scores the file, so each format's header reader is tried: the
// decode, test and info succeed as with -f, silently unless -v.
TEST_P(PlghostUnclaimed, OpensWithTheFirstFormatWhoseHeaderReaderTakesIt)
{
    const UnclaimedCase &c = GetParam();
    FixtureParams params = c.params;
    const std::vector<uint8_t> bytes = c.make(params);
    const EncodedFixture source(params);
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/" + c.file, bytes));

    plghost_run::Result result = plghost_run::run(folder, std::string("probe --json ") + c.file);
    EXPECT_EQ(ordered_json::parse(result.out)["scores"]["flac_decore"], 0) << result.out;

    result = plghost_run::run(folder, std::string("decode -o out.wav ") + c.file);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(
        ends_with(plghost_run::as_text(test_fixtures::read_file(folder + "/out.wav")), source.expected));

    result = plghost_run::run(folder, std::string("-v decode -o - ") + c.file);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(ends_with(result.out, source.expected));
    EXPECT_NE(result.err.find(std::string(c.file) + ": no input format recognised the file"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("opened it with flac_decore"), std::string::npos) << result.err;

    result = plghost_run::run(folder, std::string("test ") + c.file);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string(c.file) + ": ok\n");

    result = plghost_run::run(folder, std::string("info --json ") + c.file);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ordered_json info = ordered_json::parse(result.out);
    EXPECT_EQ(info["format"], "flac_decore");
    EXPECT_EQ(info["total_samples"], params.samples);
    ordered_json comments = ordered_json::array();
    for (const std::string &tag : params.tags)
        comments.push_back({tag.substr(0, tag.find('=')), tag.substr(tag.find('=') + 1)});
    EXPECT_EQ(info["vorbis_comments"], comments) << "the comments behind an ID3v2 tag are found too";
}

INSTANTIATE_TEST_SUITE_P(Files, PlghostUnclaimed, testing::ValuesIn(kUnclaimed), test_fixtures::CaseName());

// A file no header reader takes still gets the one line, on a file and on
// standard input, where the fallback cannot read the start again.
TEST(PlghostUnclaimed, WhatNoFormatReadsIsNotRecognised)
{
    const std::string folder = plghost_run::test_folder();
    std::vector<uint8_t> bytes = behind_id3v2(std::vector<uint8_t>(3000, 'n'));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/noise.mp3", bytes));
    for (const std::string args : {"decode -o out.wav noise.mp3", "decode -o out.wav - < <(cat noise.mp3)"}) {
        const plghost_run::Result result = plghost_run::run(folder, args);
        EXPECT_EQ(result.exit_code, 1) << args;
        const std::string file = args.find(" - ") != std::string::npos ? "-" : "noise.mp3";
        EXPECT_EQ(result.err, "plghost: " + file + ": not recognised as FLAC\n") << args;
        EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav"));
    }
}

struct MaskCase {
    const char *name;
    unsigned channels;
    std::vector<std::string> tags;
    uint16_t format_tag;  // 1: plain PCM, 0xFFFE: WAVE_FORMAT_EXTENSIBLE
    uint32_t mask;        // 0 for a plain PCM header
};

const MaskCase kMasks[] = {
    {"SixTagged", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x003F"}, 0xFFFE, 0x3F},
    {"SixUntagged", 6, {}, 0xFFFE, 0x60F},
    {"NameInLowerCaseDigitsToo", 6, {"waveformatextensible_channel_mask=0X3f"}, 0xFFFE, 0x3F},
    {"LeadingZerosBeyondEightDigits", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x00000000003F"}, 0xFFFE, 0x3F},
    {"FewerBitsThanChannels", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x7"}, 0xFFFE, 0x60F},
    {"MoreBitsThanChannels", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x603F"}, 0xFFFE, 0x60F},
    {"NoHexPrefix", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=63"}, 0xFFFE, 0x60F},
    {"TrailingText", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3Fzz"}, 0xFFFE, 0x60F},
    {"BeyondThirtyTwoBits", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x10000003F"}, 0xFFFE, 0x60F},
    {"FirstCommentCounts",
     4,
     {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x107", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x33"},
     0xFFFE,
     0x107},
    {"StereoPlainMaskStaysPcm", 2, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3"}, 1, 0},
    {"StereoOtherSpeakers", 2, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x30"}, 0xFFFE, 0x30},
    {"MonoLeft", 1, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x1"}, 0xFFFE, 0x1},
};

class PlghostChannelMask : public testing::TestWithParam<MaskCase> {};

TEST_P(PlghostChannelMask, TheTagSetsTheWavMaskWhenItFitsTheChannels)
{
    const MaskCase &c = GetParam();
    FixtureParams params = params_of(c.channels, 16, 44100, 1024, 3000);
    params.tags = c.tags;
    const EncodedFixture source(params);
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", source.flac));
    const plghost_run::Result result = plghost_run::run(folder, "decode -o out.wav in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string wav = plghost_run::as_text(test_fixtures::read_file(folder + "/out.wav"));
    uint16_t format_tag = 0;
    uint32_t mask = 0;
    ASSERT_TRUE(wav_speakers(wav, &format_tag, &mask));
    EXPECT_EQ(format_tag, c.format_tag);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(u32(wav, 4), wav.size() - 8) << "the RIFF size counts the header as written";
    EXPECT_TRUE(ends_with(wav, source.expected));
}

INSTANTIATE_TEST_SUITE_P(Tags, PlghostChannelMask, testing::ValuesIn(kMasks), test_fixtures::CaseName());

// One pass, segments at offsets, segments in order through a pipe, standard
// output, a batch: every route writes the tagged mask. The stream is long
// enough (45 s) for four segments of ten seconds and more.
TEST(PlghostChannelMask, EveryRouteOfADecodeWritesIt)
{
    FixtureParams params = params_of(6, 16, 8000, 4096, 45 * 8000);
    params.compression_level = 0;
    params.tags = {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x003F"};
    const EncodedFixture source(params);
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/a.flac", source.flac));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/b.flac", source.flac));
    const struct {
        const char *args;
        const char *output;  // "": standard output
    } routes[] = {
        {"decode -j 1 -o one.wav a.flac", "one.wav"},
        {"decode -j 4 -o four.wav a.flac", "four.wav"},
        {"decode -j 4 -o - a.flac", ""},
        {"decode -j 1 -o - a.flac", ""},
        {"decode -j 2 -o batch/ a.flac b.flac", "batch/b.wav"},
    };
    for (const auto &route : routes) {
        const plghost_run::Result result = plghost_run::run(folder, route.args, *route.output ? "" : "cat");
        ASSERT_EQ(result.exit_code, 0) << route.args << ": " << result.err;
        const std::string wav =
            *route.output ? plghost_run::as_text(test_fixtures::read_file(folder + "/" + route.output))
                          : result.out;
        uint16_t format_tag = 0;
        uint32_t mask = 0;
        ASSERT_TRUE(wav_speakers(wav, &format_tag, &mask)) << route.args;
        EXPECT_EQ(format_tag, 0xFFFE) << route.args;
        EXPECT_EQ(mask, 0x3Fu) << route.args;
        EXPECT_TRUE(ends_with(wav, source.expected)) << route.args;
    }
}

test_fixtures::FixturePicture picture_of(uint32_t type, const char *mime, uint32_t width, uint32_t height,
                                         size_t bytes)
{
    test_fixtures::FixturePicture picture;
    picture.type = type;
    picture.mime_type = mime;
    picture.description = "art";
    picture.width = width;
    picture.height = height;
    picture.depth = 24;
    picture.data.assign(bytes, 0x5A);
    return picture;
}

struct InfoCase {
    const char *name;
    std::vector<std::string> tags;
    std::vector<test_fixtures::FixturePicture> pictures;
    // Every line after "bit rate", in order.
    std::vector<std::string> tag_lines;
};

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
     {"year             1999", "vorbis comment   DATE=1999",
      "picture          Other, image/gif, 64 bytes, 32x32"}},
};

class PlghostInfoMetadata : public testing::TestWithParam<InfoCase> {};

TEST_P(PlghostInfoMetadata, TableAndJsonShowWhatTheFileCarries)
{
    const InfoCase &c = GetParam();
    FixtureParams params = params_of(2, 16, 44100, 4096, 66150);
    params.tags = c.tags;
    params.pictures = c.pictures;
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    // The whole file's bits over its 66,150 samples at 44.1 kHz, rounded.
    const int64_t file_rate = (static_cast<int64_t>(flac.size()) * 8 * 44100 + 66150 / 2) / 66150;

    plghost_run::Result result = plghost_run::run(folder, "info in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = plghost_run::lines(result.out);
    ASSERT_GE(lines.size(), 8u) << result.out;
    EXPECT_EQ(lines[6], "duration         1.5 s (0:00:01.500, 66150 samples)");
    EXPECT_EQ(lines[7], "bit rate         1411200 bit/s as PCM, " + std::to_string(file_rate) +
                            " bit/s in the file on average");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()), c.tag_lines) << result.out;

    result = plghost_run::run(folder, "info --json in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ordered_json info = ordered_json::parse(result.out);
    EXPECT_EQ(info["file_bit_rate"], file_rate);
    ordered_json comments = ordered_json::array();
    for (const std::string &tag : c.tags)
        comments.push_back({tag.substr(0, tag.find('=')), tag.substr(tag.find('=') + 1)});
    EXPECT_EQ(info["vorbis_comments"], comments);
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

INSTANTIATE_TEST_SUITE_P(Files, PlghostInfoMetadata, testing::ValuesIn(kInfo), test_fixtures::CaseName());

// The length as a clock, rounded to the nearest millisecond, from a total
// declared in STREAMINFO (hours of audio need no hours of frames).
TEST(PlghostInfoMetadata, DurationReadsAsAClock)
{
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
        std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(1, 16, c.rate, 4096, 5000));
        test_fixtures::set_total_samples(flac, c.total);
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
        const plghost_run::Result result = plghost_run::run(folder, "info in.flac");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(std::string("\nduration         ") + c.duration + "\n"), std::string::npos)
            << result.out;
    }
}

// The metadata comes from the bytes the open read, so an input that can be
// read only once tells as much as a path: the same WAV header, the same
// comments and pictures. Only the file's size (and its bit rate) is unknown.
TEST(PlghostOneReading, PipeFifoAndStandardInputGiveWhatThePathGives)
{
    FixtureParams params = params_of(2, 16, 44100, 4096, 30000);
    params.tags = {"TITLE=Song", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x30", "ARTIST=Band"};
    params.pictures = {picture_of(3, "image/png", 600, 400, 40000), picture_of(4, "image/jpeg", 8, 8, 70)};
    const EncodedFixture source(params);
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", source.flac));
    ASSERT_EQ(system(("mkfifo " + quote(folder + "/fifo")).c_str()), 0);

    plghost_run::Result result = plghost_run::run(folder, "decode -o path.wav in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<uint8_t> path_wav = test_fixtures::read_file(folder + "/path.wav");
    uint16_t format_tag = 0;
    uint32_t mask = 0;
    ASSERT_TRUE(wav_speakers(plghost_run::as_text(path_wav), &format_tag, &mask));
    EXPECT_EQ(format_tag, 0xFFFE);
    EXPECT_EQ(mask, 0x30u);
    result = plghost_run::run(folder, "info --json in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ordered_json path_info = ordered_json::parse(result.out);
    EXPECT_EQ(path_info["pictures"].size(), 2u);
    EXPECT_EQ(path_info["vorbis_comments"].size(), 3u);

    const struct {
        const char *name;
        const char *prefix;  // before plghost
        const char *input;
    } routes[] = {
        {"StandardInput", "", "- < in.flac"},
        {"Pipe", "cat in.flac | ", "-"},
        {"Fifo", "{ cat in.flac > fifo & } ; ", "fifo"},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        const std::string wav = std::string(route.name) + ".wav";
        result = plghost_run::run(folder, "decode -o " + wav + " " + route.input, "", route.prefix);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(test_fixtures::read_file(folder + "/" + wav), path_wav);

        result = plghost_run::run(folder, std::string("info --json ") + route.input, "", route.prefix);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ordered_json info = ordered_json::parse(result.out);
        EXPECT_TRUE(info["file_bit_rate"].is_null()) << "the size of a stream is unknown";
        for (const char *key : {"file", "file_bit_rate"}) {
            info.erase(key);
            path_info.erase(key);
        }
        EXPECT_EQ(info, path_info);

        result = plghost_run::run(folder, std::string("test ") + route.input, "", route.prefix);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(": ok\n"), std::string::npos) << result.out;
    }
}

// A failed open is told from the bytes it read: a stream cut inside its
// metadata says so on a path and on standard input alike, also when it is
// cut too short for the format to recognise it.
TEST(PlghostOneReading, AHeaderCutShortIsToldFromTheBytesRead)
{
    FixtureParams params = params_of(2, 16, 44100, 4096, 30000);
    params.pictures = {picture_of(3, "image/png", 1, 1, 3000)};
    const std::vector<uint8_t> whole = test_fixtures::make_flac(params);
    const struct {
        size_t size;
        const char *words;
    } cuts[] = {
        {test_fixtures::frames_offset(whole) - 1000, "cannot read the FLAC header"},
        {300, "not recognised as FLAC"},
    };
    const std::string folder = plghost_run::test_folder();
    for (const auto &cut : cuts) {
        const std::vector<uint8_t> flac(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.size));
        ASSERT_TRUE(test_fixtures::write_file(folder + "/cut.flac", flac));
        for (const std::string input : {"cut.flac", "-"}) {
            const plghost_run::Result result =
                plghost_run::run(folder, "info " + input, "", input == "-" ? "cat cut.flac | " : "");
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.err, "plghost: " + input + ": " + cut.words +
                                      ": the file ends inside its metadata blocks, before the first frame\n");
        }
    }
}

// Metadata past the record's limit (16 MiB: two pictures of 9 MiB) is left
// out with a warning; what lies within, STREAMINFO and the comments first,
// is still shown, and the stream decodes.
TEST(PlghostOneReading, MetadataPastTheLimitIsLeftOutWithAWarning)
{
    FixtureParams params = params_of(2, 16, 44100, 4096, 20000);
    params.tags = {"TITLE=Big"};
    params.pictures = {picture_of(3, "image/png", 1, 1, 9 << 20), picture_of(4, "image/png", 1, 1, 9 << 20)};
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/big.flac", test_fixtures::make_flac(params)));
    plghost_run::Result result = plghost_run::run(folder, "info --json big.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "plghost: big.flac: warning: the metadata runs past its first 16777216 bytes; the "
                          "comments and pictures after them are not shown\n");
    const ordered_json info = ordered_json::parse(result.out);
    EXPECT_EQ(info["vorbis_comments"], ordered_json::array({{"TITLE", "Big"}}));
    EXPECT_EQ(info["pictures"].size(), 1u);
    result = plghost_run::run(folder, "test big.flac");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "big.flac: ok\n");
    remove((folder + "/big.flac").c_str());
}

}  // namespace
