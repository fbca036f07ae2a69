// The WAV writer's header logic without writing gigabytes: which layout a
// size calls for, the RF64 header's fields, where RIFF's 32-bit sizes end,
// channel masks, and the header rewritten at the end of a small file.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wav_writer.h"

namespace {

// Each byte goes through uint8_t because char may be signed: 0x80 would otherwise widen to a
// negative int and set every higher bit. The top byte is widened to uint32_t so that its shift by
// 24 cannot run into an int's sign bit. Nothing checks `at`, so callers assert the size first.
uint32_t u32(const std::string &b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
           (static_cast<uint8_t>(b[at + 2]) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

// Low half first; the high half must be 64 bits wide before the shift, as shifting a 32-bit value
// by 32 is undefined.
uint64_t u64(const std::string &b, size_t at)
{
    return u32(b, at) | (static_cast<uint64_t>(u32(b, at + 4)) << 32);
}

const WavFormat kStereo16 = {2, 44100, 16};
const uint64_t kFiveGiB = 5ull << 30;

TEST(WavHeader, Rf64CarriesTheSizesInDs64AndMarksTheShortFields)
{
    // One even and one odd size: the odd one adds a pad byte to the RIFF size but not to the data
    // size in ds64.
    for (const uint64_t data : {kFiveGiB, kFiveGiB + 1}) {
        const std::string h = wav_header(kStereo16, WavLayout::rf64, data);
        // 12 for RF64, size and WAVE, 36 for ds64, 24 for "fmt " and 8 for the data chunk's
        // header, 80 in all. The fixed offsets below rely on it, hence ASSERT.
        ASSERT_EQ(h.size(), 12u + 36 + 24 + 8);
        EXPECT_EQ(h.substr(0, 4), "RF64");
        EXPECT_EQ(u32(h, 4), 0xFFFFFFFFu);
        EXPECT_EQ(h.substr(8, 8), "WAVEds64");
        EXPECT_EQ(u32(h, 16), 28u);
        // The RIFF size leaves out its own tag and size field: 72 + 5368709120 = 5368709192 for
        // the even size, 5368709194 for the odd one with its pad.
        const uint64_t riff = h.size() - 8 + data + (data & 1);
        EXPECT_EQ(u64(h, 20), riff);
        EXPECT_EQ(u64(h, 28), data);
        // Four bytes to a stereo 16-bit frame; the division drops the odd byte, so both sizes give
        // 1342177280.
        EXPECT_EQ(u64(h, 36), data / 4) << "sample frames";
        EXPECT_EQ(u32(h, 44), 0u) << "no table";
        EXPECT_EQ(h.substr(48, 4), "fmt ");
        EXPECT_EQ(h.substr(h.size() - 8, 4), "data");
        EXPECT_EQ(u32(h, h.size() - 4), 0xFFFFFFFFu);
    }
}

TEST(WavHeader, RiffSizesEndBelowTheUnknownMark)
{
    const struct {
        WavFormat format;
        WavLayout layout;
        uint64_t header;
    } cases[] = {
        {kStereo16, WavLayout::riff, 44},
        {kStereo16, WavLayout::riff_reserving_ds64, 80},
        {WavFormat{6, 48000, 16}, WavLayout::riff, 68},
        // Stereo on other speakers than FL FR needs the extensible header too.
        {WavFormat{2, 44100, 16, 0x30}, WavLayout::riff, 68},
        {WavFormat{2, 44100, 16, 0x3}, WavLayout::riff, 44},
    };
    for (const auto &c : cases) {
        // With a 44-byte header this is 0xFFFFFFFE - 36 = 0xFFFFFFDA. Two bytes more would make
        // the RIFF size 0x100000000, which no longer fits 32 bits.
        const uint64_t largest = 0xFFFFFFFEull - (c.header - 8);  // RIFF size 0xFFFFFFFE
        const uint64_t even = largest & ~1ull;
        EXPECT_TRUE(fits_riff(c.format, c.layout, even)) << c.header;
        EXPECT_FALSE(fits_riff(c.format, c.layout, even + 2)) << c.header;
        EXPECT_FALSE(fits_riff(c.format, c.layout, kFiveGiB)) << c.header;
        const std::string h = wav_header(c.format, c.layout, even);
        ASSERT_EQ(h.size(), c.header);
        EXPECT_EQ(u32(h, 4), c.header - 8 + even);
        EXPECT_EQ(u32(h, h.size() - 4), even);
    }
}

TEST(WavWriter, LayoutFollowsTheKnownSizeAndTheOutput)
{
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    // A known size alone picks the layout, seekable or not; only with -1 does seekability decide.
    // The flag is simply passed in, so one temporary file stands for both kinds of output.
    const struct {
        int64_t expected;
        bool seekable;
        WavLayout layout;
    } cases[] = {
        {1000, false, WavLayout::riff},
        {1000, true, WavLayout::riff},
        {static_cast<int64_t>(kFiveGiB), false, WavLayout::rf64},
        {static_cast<int64_t>(kFiveGiB), true, WavLayout::rf64},
        {-1, true, WavLayout::riff_reserving_ds64},
        {-1, false, WavLayout::riff_unknown_size},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WavWriter(out, kStereo16, c.expected, c.seekable).layout(), c.layout)
            << c.expected << (c.seekable ? " seekable" : " pipe");
    fclose(out);
}

TEST(WavWriter, ChannelMasksAreTheReferenceDecoders)
{
    // Indexed by channel count, from 0 to 9. Each nonzero mask has as many bits set as there are
    // channels: 0x60F has six.
    const uint32_t masks[] = {0, 0, 0, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F, 0};
    for (unsigned channels = 0; channels < sizeof(masks) / sizeof(masks[0]); ++channels)
        EXPECT_EQ(WavWriter::channel_mask(channels), masks[channels]) << channels << " channels";
}

std::string contents(FILE *file)
{
    std::string bytes;
    rewind(file);
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = fgetc(file)) != EOF)
        bytes += static_cast<char>(c);
    return bytes;
}

// An unknown length on a seekable output: the sizes are filled in at the end,
// the reserved chunk staying JUNK while the data fits RIFF; a size announced
// to a pipe that the data then misses is a mismatch, never an ok.
TEST(WavWriter, FinishFillsInOrReportsTheSizes)
{
    // An odd count forces a pad byte, and the nonzero filler tells that pad from a sample.
    const std::vector<uint8_t> samples(1001, 0x11);
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    WavWriter seekable(out, kStereo16, -1, true);
    ASSERT_TRUE(seekable.write_header());
    ASSERT_TRUE(seekable.write_samples(samples.data(), samples.size()));
    EXPECT_EQ(seekable.finish(), WavWriter::Result::ok);
    const std::string file = contents(out);
    ASSERT_EQ(file.size(), 80u + 1002);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(12, 4), "JUNK");
    EXPECT_EQ(u32(file, 76), 1001u);
    EXPECT_EQ(file.back(), '\0') << "pad byte";
    fclose(out);

    // One byte either side of the 1001 written. 1002 is also the padded length, so a pad byte must
    // not count as data.
    for (const int64_t announced : {1000, 1002}) {
        out = tmpfile();
        ASSERT_NE(out, nullptr);
        WavWriter pipe(out, kStereo16, announced, false);
        ASSERT_TRUE(pipe.write_header());
        ASSERT_TRUE(pipe.write_samples(samples.data(), samples.size()));
        EXPECT_EQ(pipe.finish(), WavWriter::Result::size_mismatch) << announced;
        fclose(out);
    }
}

}  // namespace
