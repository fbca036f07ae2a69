/*
 * Writes a WAV stream in three steps that must run in order: write_header, any number of
 * write_samples calls, then finish. The header goes out first with placeholder sizes, while
 * data_size_ adds up the sample bytes. finish then pads the data and, if the stream can seek,
 * writes the header again over the first one with the real sizes.
 */
#include "wav_writer.h"

#include <sys/types.h>

namespace {

const uint16_t kFormatPcm = 0x0001;
const uint16_t kFormatExtensible = 0xFFFE;
// Serves both as the placeholder for a size not yet known and as the cap for one too large for its
// 32-bit field.
const uint32_t kUnknownSize = 0xFFFFFFFFu;
// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71, stored little-endian.
const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Emits the low byte first whatever the host's byte order, and drops bits above the low 16.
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

}  // namespace

WavWriter::WavWriter(FILE *out, unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : out_(out), channels_(channels), sample_rate_(sample_rate), bits_per_sample_(bits_per_sample),
      start_(ftello(out))
{
}

// Each mask has one bit set per channel: 0x70F has seven.
uint32_t WavWriter::channel_mask(unsigned channels)
{
    switch (channels) {
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x70F;
    case 8: return 0x63F;
    default: return 0;
    }
}

std::string WavWriter::header(uint32_t riff_size, uint32_t data_size) const
{
    // Rounds up to whole bytes, so 12 bits take 2; six channels of 24 bits make a block of 18
    // bytes.
    const uint32_t bytes_per_sample = (bits_per_sample_ + 7) / 8;
    const uint32_t block_align = channels_ * bytes_per_sample;
    std::string out;
    out += "RIFF";
    put_u32(out, riff_size);
    out += "WAVEfmt ";
    put_u32(out, extensible() ? 40 : 16);
    put_u16(out, extensible() ? kFormatExtensible : kFormatPcm);
    put_u16(out, channels_);
    put_u32(out, sample_rate_);
    put_u32(out, sample_rate_ * block_align);
    put_u16(out, block_align);
    put_u16(out, bits_per_sample_);
    if (extensible()) {
        // The extension's 22 bytes are valid bits (2), mask (4) and subformat (16). With this
        // 2-byte length field they raise the fmt size from 16 to 40.
        put_u16(out, 22);
        put_u16(out, bits_per_sample_);
        put_u32(out, channel_mask(channels_));
        out.append(reinterpret_cast<const char *>(kPcmSubFormat), sizeof(kPcmSubFormat));
    }
    out += "data";
    put_u32(out, data_size);
    return out;
}

bool WavWriter::write_header()
{
    const std::string bytes = header(kUnknownSize, kUnknownSize);
    return fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
}

bool WavWriter::write_samples(const uint8_t *bytes, size_t size)
{
    data_size_ += size;
    return fwrite(bytes, 1, size, out_) == size;
}

bool WavWriter::finish()
{
    const bool odd = data_size_ % 2 != 0;
    if (odd && fputc(0, out_) == EOF)
        return false;
    // Brings out buffered write errors before the early return for streams that cannot seek.
    if (fflush(out_) != 0)
        return false;
    if (start_ < 0 || fseeko(out_, start_, SEEK_SET) != 0)
        return true;  // not seekable: the maximum sizes stay, as for a live stream

    const uint64_t header_size = header(0, 0).size();
    // RIFF's size leaves out its own first 8 bytes but counts the pad byte, which the data size
    // does not. Five bytes of mono data after a 44-byte header give 42 and 5.
    const uint64_t riff_size = header_size - 8 + data_size_ + (odd ? 1 : 0);
    const uint32_t riff_field = riff_size > kUnknownSize ? kUnknownSize : static_cast<uint32_t>(riff_size);
    const uint32_t data_field =
        data_size_ > kUnknownSize ? kUnknownSize : static_cast<uint32_t>(data_size_);
    // Has the same length as the first header, so it replaces that exactly and leaves the samples
    // untouched.
    const std::string bytes = header(riff_field, data_field);
    if (fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        return false;
    // Leaves the position at the end of the stream, and the flush reports a failure to write the
    // new header.
    return fseeko(out_, 0, SEEK_END) == 0 && fflush(out_) == 0;
}
