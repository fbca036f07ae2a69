/*
 * Builds the header bytes for the WAV layouts and runs a writer that picks a layout, streams
 * samples and corrects the sizes afterwards. The constructor settles the layout from the expected
 * size and seekability; write_header must come first, the samples next and finish last. The
 * running count data_size_ decides at the end whether the header already sent is right, has to be
 * rewritten at start_, or cannot be mended.
 */
#include "wav_writer.h"

#include <sys/types.h>

#include <algorithm>

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

const uint16_t kFormatPcm = 0x0001;
const uint16_t kFormatExtensible = 0xFFFE;
const uint32_t kUnknownSize = 0xFFFFFFFFu;
// ds64: RIFF size, data size and sample count (64 bits each), then a table
// length of 0.
const uint32_t kDs64Size = 28;
// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71, stored little-endian.
const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Low byte first whatever the host's byte order; bits above the sixteenth are dropped. The wider
// writers build on this one, so 0x11223344 comes out as 44 33 22 11.
void put_u16(std::string &out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put_u32(std::string &out, uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void put_u64(std::string &out, uint64_t value)
{
    put_u32(out, static_cast<uint32_t>(value));
    put_u32(out, static_cast<uint32_t>(value >> 32));
}

const uint32_t kMonoMask = 0x4;    // FC
const uint32_t kStereoMask = 0x3;  // FL FR

uint32_t mask_of(const WavFormat &format)
{
    return format.channel_mask ? format.channel_mask : WavWriter::channel_mask(format.channels);
}

// header_size and wav_header both ask here, so the computed length and the bytes written agree.
// One or two channels without a mask stay plain, since channel_mask gives 0 for them.
bool extensible(const WavFormat &format)
{
    const uint32_t mask = mask_of(format);
    return format.channels > 2 || (mask != 0 && mask != kMonoMask && mask != kStereoMask);
}

uint32_t block_align(const WavFormat &format)
{
    // Bits round up to whole bytes: 12 bits take (12 + 7) / 8 = 2, so a stereo frame is 4 bytes.
    return format.channels * ((format.bits_per_sample + 7) / 8);
}

// Must match the length wav_header emits, because riff_size is derived from it: plain stereo is 12
// + 0 + 24 + 8 = 44 bytes, or 80 with the ds64 space.
uint64_t header_size(const WavFormat &format, WavLayout layout)
{
    const uint64_t fmt_chunk = 8 + (extensible(format) ? 40 : 16);
    const uint64_t ds64_chunk =
        layout == WavLayout::riff || layout == WavLayout::riff_unknown_size ? 0 : 8 + kDs64Size;
    return 12 + ds64_chunk + fmt_chunk + 8;
}

// What the RIFF (or RF64) chunk holds after its size field.
uint64_t riff_size(const WavFormat &format, WavLayout layout, uint64_t data_size)
{
    return header_size(format, layout) - 8 + data_size + (data_size & 1);
}

}  // namespace

bool fits_riff(const WavFormat &format, WavLayout layout, uint64_t data_size, uint64_t largest_riff_size)
{
    const uint64_t largest = std::min<uint64_t>(largest_riff_size, kLargestRiffSize);
    // The first test keeps the sum in riff_size from wrapping. Plain stereo RIFF adds 36 bytes to
    // the data, so 4294967258 bytes just fit; one more, with its pad byte, does not.
    return data_size <= largest && riff_size(format, layout, data_size) <= largest;
}

std::string wav_header(const WavFormat &format, WavLayout layout, uint64_t data_size)
{
    const uint32_t align = block_align(format);
    const uint64_t riff = riff_size(format, layout, data_size);
    std::string out;
    if (layout == WavLayout::rf64) {
        out += "RF64";
        put_u32(out, kUnknownSize);
        out += "WAVEds64";
        put_u32(out, kDs64Size);
        put_u64(out, riff);
        put_u64(out, data_size);
        // Counts frames across all channels; the test avoids dividing by zero when the format has
        // no channels or no bits.
        put_u64(out, align ? data_size / align : 0);
        put_u32(out, 0);
    } else {
        out += "RIFF";
        put_u32(out, layout == WavLayout::riff_unknown_size ? kUnknownSize : static_cast<uint32_t>(riff));
        out += "WAVE";
        if (layout == WavLayout::riff_reserving_ds64) {
            out += "JUNK";
            put_u32(out, kDs64Size);
            out.append(kDs64Size, '\0');
        }
    }
    out += "fmt ";
    put_u32(out, extensible(format) ? 40 : 16);
    put_u16(out, extensible(format) ? kFormatExtensible : kFormatPcm);
    put_u16(out, format.channels);
    put_u32(out, format.sample_rate);
    put_u32(out, format.sample_rate * align);
    put_u16(out, align);
    put_u16(out, format.bits_per_sample);
    if (extensible(format)) {
        // The bytes still to come in this chunk: 2 for the bits, 4 for the mask and 16 for the
        // sub-format.
        put_u16(out, 22);
        put_u16(out, format.bits_per_sample);
        put_u32(out, mask_of(format));
        out.append(reinterpret_cast<const char *>(kPcmSubFormat), sizeof(kPcmSubFormat));
    }
    out += "data";
    const bool sized = layout == WavLayout::riff || layout == WavLayout::riff_reserving_ds64;
    put_u32(out, sized ? static_cast<uint32_t>(data_size) : kUnknownSize);
    return out;
}

WavWriter::WavWriter(FILE *out, const WavFormat &format, int64_t expected_data_size, bool seekable,
                     uint64_t largest_riff_size)
    : out_(out), format_(format), expected_(expected_data_size), seekable_(seekable),
      largest_riff_size_(largest_riff_size)
{
    if (expected_ >= 0)
        layout_ = fits_riff(format_, WavLayout::riff, static_cast<uint64_t>(expected_), largest_riff_size_)
                      ? WavLayout::riff
                      : WavLayout::rf64;
    else
        layout_ = seekable_ ? WavLayout::riff_reserving_ds64 : WavLayout::riff_unknown_size;
}

uint32_t WavWriter::channel_mask(unsigned channels)
{
    switch (channels) {
    case 3: return 0x7;    // FL FR FC
    case 4: return 0x33;   // FL FR BL BR
    case 5: return 0x607;  // FL FR FC SL SR
    case 6: return 0x60F;  // FL FR FC LFE SL SR
    case 7: return 0x70F;  // FL FR FC LFE BC SL SR
    case 8: return 0x63F;  // FL FR FC LFE BL BR SL SR
    default: return 0;
    }
}

bool WavWriter::write_header()
{
    if (seekable_) {
        start_ = ftello(out_);
        if (start_ < 0)
            seekable_ = false;
    }
    const std::string bytes =
        wav_header(format_, layout_, expected_ >= 0 ? static_cast<uint64_t>(expected_) : 0);
    return fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
}

bool WavWriter::write_samples(const uint8_t *bytes, size_t size)
{
    // Counts the requested size even if fwrite falls short, so the total is exact only while the
    // calls return true.
    data_size_ += size;
    return fwrite(bytes, 1, size, out_) == size;
}

WavWriter::Result WavWriter::finish()
{
    // The pad byte stays out of data_size_, because the data chunk's size field must not include
    // it; riff_size adds it separately.
    if (data_size_ % 2 != 0 && fputc(0, out_) == EOF)
        return Result::write_error;
    // Brings out write errors still hidden in the buffer before any path below can return ok.
    if (fflush(out_) != 0)
        return Result::write_error;
    const bool as_announced = expected_ >= 0 && data_size_ == static_cast<uint64_t>(expected_);
    if (!seekable_)
        return expected_ < 0 || as_announced ? Result::ok : Result::size_mismatch;
    if (as_announced)
        return Result::ok;

    // The layouts that can be rewritten in place keep their length: RIFF
    // stays RIFF, and the reserved JUNK chunk becomes ds64 when needed.
    WavLayout final_layout = layout_;
    // JUNK and ds64 both take 8 + 28 bytes, so the longer-sized header ends exactly where the
    // samples begin.
    if (layout_ == WavLayout::riff_reserving_ds64 &&
        !fits_riff(format_, layout_, data_size_, largest_riff_size_))
        final_layout = WavLayout::rf64;
    // Plain RIFF has no spare 36 bytes: an RF64 header here would overwrite the first samples.
    if (final_layout == WavLayout::riff && !fits_riff(format_, final_layout, data_size_, largest_riff_size_))
        return Result::size_mismatch;
    // The file may begin partway into the stream, so the header goes back to start_, not to offset
    // 0.
    if (fseeko(out_, start_, SEEK_SET) != 0)
        return Result::write_error;
    const std::string bytes = wav_header(format_, final_layout, data_size_);
    if (fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        return Result::write_error;
    layout_ = final_layout;
    return fseeko(out_, 0, SEEK_END) == 0 && fflush(out_) == 0 ? Result::ok : Result::write_error;
}
