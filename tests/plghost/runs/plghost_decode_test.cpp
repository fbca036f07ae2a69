// End-to-end runs of plghost decode: WAV read back field by field, raw PCM,
// standard output (file and pipe), seeking first, and failures that leave no
// output behind.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

// Reads a little-endian 32-bit value: the bytes 24 1F 00 00 give 0x1F24, which is 7972. Indexing
// is unchecked, so the caller must have made sure that at + 4 is within the buffer.
uint32_t u32(const std::vector<uint8_t> &b, size_t at)
{
    // The top byte is widened to unsigned before the shift: as a promoted int, 0x80 or more moved
    // up by 24 would run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t u16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::string tag(const std::vector<uint8_t> &b, size_t at)
{
    return std::string(b.begin() + at, b.begin() + at + 4);
}

// parse_wav assigns only the fields it finds, so valid_bits, channel_mask and sub_format keep
// their defaults, or the values of an earlier parse into the same object, when the header has no
// extension.
struct WavFile {
    uint32_t riff_size = 0;
    uint16_t format_tag = 0, channels = 0, block_align = 0, bits = 0;
    uint32_t sample_rate = 0, byte_rate = 0;
    uint16_t valid_bits = 0;
    uint32_t channel_mask = 0;
    std::vector<uint8_t> sub_format;
    uint32_t data_size = 0;
    std::vector<uint8_t> data;  // what follows the data chunk's header
};

// A small RIFF reader: the fmt and data chunks, whatever their order and sizes.
bool parse_wav(const std::vector<uint8_t> &b, WavFile &wav)
{
    // The length test comes first: the two tags and the size between them fill 12 bytes, and tag
    // does not check its range.
    if (b.size() < 12 || tag(b, 0) != "RIFF" || tag(b, 8) != "WAVE")
        return false;
    wav.riff_size = u32(b, 4);
    size_t at = 12;
    bool have_format = false;
    while (at + 8 <= b.size()) {
        const std::string id = tag(b, at);
        const uint32_t size = u32(b, at + 4);
        at += 8;
        if (id == "data") {
            wav.data_size = size;
            // Takes everything up to the end of the buffer, not just size bytes, so a pad byte or
            // surplus output stays visible to the tests. The walk ends here, which makes the
            // result true only if a fmt chunk came earlier.
            wav.data.assign(b.begin() + at, b.end());
            return have_format;
        }
        if (id == "fmt ") {
            // The basic fields read below fill 16 bytes, and the whole chunk must lie inside the
            // buffer, since u16 and u32 do not check.
            if (size < 16 || at + size > b.size())
                return false;
            wav.format_tag = u16(b, at);
            wav.channels = u16(b, at + 2);
            wav.sample_rate = u32(b, at + 4);
            wav.byte_rate = u32(b, at + 8);
            wav.block_align = u16(b, at + 12);
            wav.bits = u16(b, at + 14);
            // The extended layout has 40 bytes: the 16 basic ones, a 2-byte extension length that
            // must be 22, then valid bits, mask and sub-format. The size test goes first so that
            // the length field is read only when it exists.
            if (size >= 40 && u16(b, at + 16) == 22) {
                wav.valid_bits = u16(b, at + 18);
                wav.channel_mask = u32(b, at + 20);
                wav.sub_format.assign(b.begin() + at + 24, b.begin() + at + 40);
            }
            have_format = true;
        }
        // RIFF chunks start at even offsets: a chunk of 5 bytes is followed by one pad byte that
        // its size leaves out, so the walk moves 6.
        at += size + (size & 1);
    }
    return false;
}

const std::vector<uint8_t> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Encoded {
    std::string path;
    std::vector<uint8_t> expected;  // the bytes the plug-in hands out for the source PCM
};

// The expected bytes come from the generated PCM, not from decoding the FLAC file again. A failed
// write is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
Encoded write_fixture(const std::string &path, const FixtureParams &params)
{
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    EXPECT_TRUE(test_fixtures::write_file(path, test_fixtures::encode_flac(params, pcm)));
    return {path, test_fixtures::expected_pcm_bytes(pcm, params.bits_per_sample)};
}

struct WavCase {
    const char *name;
    unsigned channels, bits, rate, blocksize;
    uint64_t samples;
    uint32_t channel_mask;  // 0: plain PCM header
};
using test_fixtures::operator<<;

class PlghostDecodeWav : public testing::TestWithParam<WavCase> {};

TEST_P(PlghostDecodeWav, HeaderDescribesTheStreamAndDataIsItsPcm)
{
    const WavCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const Encoded input =
        write_fixture(folder + "/in.flac", params_of(c.channels, c.bits, c.rate, c.blocksize, c.samples));
    const plghost_run::Result result = plghost_run::run(folder, "decode -o out.wav " + quote(input.path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");

    const std::vector<uint8_t> file = test_fixtures::read_file(folder + "/out.wav");
    WavFile wav;
    ASSERT_TRUE(parse_wav(file, wav));
    const unsigned bytes_per_sample = c.bits / 8;
    // The RIFF size leaves out its own 8-byte header but counts everything after it, including a
    // pad byte.
    EXPECT_EQ(wav.riff_size, file.size() - 8);
    // The mask selects the header: 0 expects the plain tag 1, and a nonzero mask expects the
    // extensible tag 0xFFFE, whose extra fields are checked below.
    EXPECT_EQ(wav.format_tag, c.channel_mask ? 0xFFFE : 1);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.sample_rate, c.rate);
    // One sample for every channel: Six16 gives 6 × 2 = 12 bytes, and a byte rate of 48,000 × 12 =
    // 576,000.
    EXPECT_EQ(wav.block_align, c.channels * bytes_per_sample);
    EXPECT_EQ(wav.byte_rate, c.rate * c.channels * bytes_per_sample);
    EXPECT_EQ(wav.bits, c.bits);
    if (c.channel_mask) {
        EXPECT_EQ(wav.valid_bits, c.bits);
        EXPECT_EQ(wav.channel_mask, c.channel_mask);
        EXPECT_EQ(wav.sub_format, kPcmSubFormat);
    }
    ASSERT_EQ(wav.data_size, input.expected.size());
    // An odd data chunk carries one pad byte, counted in the RIFF size only.
    ASSERT_EQ(wav.data.size(), input.expected.size() + (input.expected.size() & 1));
    // Mono8OddLength gives 5,001 bytes and so 5,002 with the pad; the pad is dropped here so that
    // the comparison covers the PCM alone.
    wav.data.resize(input.expected.size());
    EXPECT_TRUE(wav.data == input.expected);
}

// The one- and two-channel cases expect the plain header; from three channels on a mask is
// expected, with one bit set for each channel: 0x607 has five. Mono8OddLength and Five8 (3,001 × 5
// = 15,005) end on an odd byte count and so exercise the padding.
INSTANTIATE_TEST_SUITE_P(Layouts, PlghostDecodeWav,
                         testing::Values(WavCase{"Mono8OddLength", 1, 8, 8000, 256, 5001, 0},
                                         WavCase{"Stereo16", 2, 16, 44100, 4096, 20000, 0},
                                         WavCase{"Three16", 3, 16, 48000, 1152, 3000, 0x7},
                                         WavCase{"Four16", 4, 16, 48000, 1152, 3000, 0x33},
                                         WavCase{"Five8", 5, 8, 32000, 1152, 3001, 0x607},
                                         WavCase{"Six16", 6, 16, 48000, 576, 3000, 0x60F},
                                         WavCase{"Seven8", 7, 8, 22050, 192, 2000, 0x70F},
                                         WavCase{"Eight16", 8, 16, 44100, 128, 1500, 0x63F}),
                         test_fixtures::CaseName());

TEST(PlghostDecode, RawAndStandardOutputCarryThePcm)
{
    const std::string folder = plghost_run::test_folder();
    const Encoded input = write_fixture(folder + "/in.flac", params_of(2, 16, 44100, 1024, 9000));

    plghost_run::Result result = plghost_run::run(folder, "decode --format raw -o - " + quote(input.path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out == plghost_run::as_text(input.expected)) << "raw PCM on stdout";

    result = plghost_run::run(folder, "decode --format raw -o out.raw " + quote(input.path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(test_fixtures::read_file(folder + "/out.raw") == input.expected);

    // stdout redirected to a file can seek back: the sizes are filled in.
    result = plghost_run::run(folder, "decode -o - " + quote(input.path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    WavFile wav;
    const std::vector<uint8_t> seekable(result.out.begin(), result.out.end());
    ASSERT_TRUE(parse_wav(seekable, wav));
    EXPECT_EQ(wav.riff_size, seekable.size() - 8);
    EXPECT_EQ(wav.data_size, input.expected.size());

    // Through a pipe the header cannot be rewritten: the sizes come from the
    // stream's declared length, and are exact from the start.
    result = plghost_run::run(folder, "decode -o - " + quote(input.path), "cat");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<uint8_t> piped(result.out.begin(), result.out.end());
    ASSERT_TRUE(parse_wav(piped, wav));
    EXPECT_EQ(wav.riff_size, piped.size() - 8);
    EXPECT_EQ(wav.data_size, input.expected.size());
    EXPECT_TRUE(wav.data == input.expected);

    // From a start the declared length less the start, exact through a pipe too.
    result = plghost_run::run(folder, "decode -o - --start 0.1 " + quote(input.path), "cat");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<uint8_t> started(result.out.begin(), result.out.end());
    ASSERT_TRUE(parse_wav(started, wav));
    // 0.1 s at 44,100 Hz is sample 4,410, and each stereo 16-bit sample takes 4 bytes, so 17,640
    // of the 36,000 bytes are skipped and 18,360 remain.
    const size_t offset = 4410 * 4;
    EXPECT_EQ(wav.riff_size, started.size() - 8);
    EXPECT_EQ(wav.data_size, input.expected.size() - offset);
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), input.expected.begin() + offset));
}

struct StartCase {
    const char *name;
    // Kept as text so that the command line receives exactly these digits, with no conversion
    // through a floating-point value.
    const char *seconds;
    uint64_t first_sample;  // round(seconds × 44,100)
};
class PlghostDecodeStart : public testing::TestWithParam<StartCase> {};

TEST_P(PlghostDecodeStart, OutputBeginsAtTheSeekTarget)
{
    const StartCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const Encoded input = write_fixture(folder + "/in.flac", params_of(2, 16, 44100, 4096, 88200));
    const plghost_run::Result result = plghost_run::run(
        folder, std::string("decode --format raw -o - --start ") + c.seconds + " " + quote(input.path));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const size_t offset = c.first_sample * 4;
    // Stops the test before the iterator arithmetic below could pass the end of expected.
    ASSERT_LE(offset, input.expected.size());
    EXPECT_EQ(result.out.size(), input.expected.size() - offset);
    EXPECT_TRUE(result.out == plghost_run::as_text(std::vector<uint8_t>(input.expected.begin() + offset,
                                                                        input.expected.end())));
}

// With blocks of 4,096 samples, 22,050 falls 1,570 samples into a block, while 8,192 is the first
// sample of the third one. Its time is a shortened decimal: 0.185759637 × 44,100 is just under
// 8,192, so truncating instead of rounding would start one sample early.
INSTANTIATE_TEST_SUITE_P(Targets, PlghostDecodeStart,
                         testing::Values(StartCase{"Zero", "0", 0}, StartCase{"MidFrame", "0.5", 22050},
                                         StartCase{"LaterFrame", "1.25", 55125},
                                         StartCase{"FrameBoundary", "0.185759637", 8192}),
                         test_fixtures::CaseName());

struct RefusedCase {
    const char *name;
    unsigned bits;
    uint64_t samples;
    size_t keep_percent;  // of the encoded bytes (100: the whole stream)
    const char *reason;   // in the line on stderr
};
class PlghostDecodeRefused : public testing::TestWithParam<RefusedCase> {};

// Exit 1 with one line naming the input; the output named with -o does not exist
// afterwards, whether or not decoding had begun writing it.
TEST_P(PlghostDecodeRefused, ExitOneAndNoOutputLeft)
{
    const RefusedCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string path = folder + "/in.flac";
    FixtureParams params = params_of(2, c.bits, 44100, 1024, c.samples);
    std::vector<uint8_t> bytes = test_fixtures::make_flac(params);
    // Multiplies before dividing, since the arithmetic is integral: 100 keeps the length unchanged
    // and 60 cuts off the tail of the stream.
    bytes.resize(bytes.size() * c.keep_percent / 100);
    ASSERT_TRUE(test_fixtures::write_file(path, bytes));
    for (const char *format : {"wav", "raw"}) {
        const std::string output = folder + "/out." + format;
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode -f flac_decore --format ") + format + " -o " +
                                         quote(output) + " " + quote(path));
        EXPECT_EQ(result.exit_code, 1) << result.err;
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_FALSE(lines.empty());
        // rfind limited to position 0 matches only a prefix. Only the last line is examined, so
        // lines printed before it do not fail the test.
        EXPECT_EQ(lines.back().rfind("plghost: " + path + ": ", 0), 0u) << result.err;
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(plghost_run::file_exists(output)) << output;
    }
}

// The depth cases keep all of their bytes, so it is the depth and not a cut that is refused.
// NoAudioFrame encodes zero samples, and CutShort loses the last 40 percent of its bytes.
INSTANTIATE_TEST_SUITE_P(Streams, PlghostDecodeRefused,
                         testing::Values(RefusedCase{"Depth12", 12, 5000, 100, "sample depth of 12 bits"},
                                         RefusedCase{"Depth24", 24, 5000, 100, "sample depth of 24 bits"},
                                         // These two have begun writing when they fail.
                                         RefusedCase{"NoAudioFrame", 16, 0, 100, "no audio decoded"},
                                         RefusedCase{"CutShort", 16, 40000, 60, "stopped before the end"}),
                         test_fixtures::CaseName());

}  // namespace
