/*
 * Builds a FLAC stream by hand: the marker, one STREAMINFO block, then uncompressed frames of
 * varying size. Header fields and samples pass through a bit writer, while coded numbers and the
 * header checksum are pushed straight into the same vector. That works because the bit writer is
 * on a byte boundary at each such point. Both checksums are computed from bytes already in the
 * vector, so they follow the data they cover.
 */
#include "variable_block_flac.h"

#include <algorithm>
#include <stdexcept>

namespace test_support {
namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}

    // Writes the low `bits` bits of `value`, highest first. An unfinished byte is held back until
    // later calls fill it, so fields must add up to whole bytes before anything reads or appends
    // to `out_` directly.
    void put(uint64_t value, unsigned bits)
    {
        while (bits > 0) {
            --bits;
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> bits) & 1));
            if (++filled_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }

private:
    std::vector<uint8_t> &out_;
    uint8_t current_ = 0;
    unsigned filled_ = 0;
};

uint8_t crc8(const uint8_t *bytes, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16(const uint8_t *bytes, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The frame header's coded number, in the extended UTF-8 form FLAC uses
// for sample numbers of up to 36 bits.
void put_coded_number(std::vector<uint8_t> &out, uint64_t number)
{
    if (number < 0x80) {
        out.push_back(static_cast<uint8_t>(number));
        return;
    }
    int continuation = 1;
    // With n continuation bytes the lead byte has room for 6 - n bits, so one is enough below 2048
    // and two below 65536. 1000 is written as CF A8, and 5000 as E1 8E 88.
    while (continuation < 6 && number >= (uint64_t(1) << (6 - continuation + 6 * continuation)))
        ++continuation;
    const uint8_t lead_mask = static_cast<uint8_t>(0xFF << (7 - continuation));
    out.push_back(static_cast<uint8_t>(lead_mask | (number >> (6 * continuation))));
    for (int i = continuation - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(0x80 | ((number >> (6 * i)) & 0x3F)));
}

}  // namespace

std::vector<uint8_t> encode_variable_block_flac(const std::vector<int32_t> &pcm, unsigned channels,
                                                unsigned bits_per_sample, unsigned sample_rate,
                                                const std::vector<unsigned> &block_sizes)
{
    if (channels < 1 || channels > 8 || (bits_per_sample != 8 && bits_per_sample != 16) || block_sizes.empty())
        throw std::runtime_error("encode_variable_block_flac: unsupported parameters");
    // Counts samples per channel; an incomplete group at the end of `pcm` is dropped. Empty input
    // gives a stream of metadata alone.
    const uint64_t total = pcm.size() / channels;
    const unsigned smallest = *std::min_element(block_sizes.begin(), block_sizes.end());
    const unsigned largest = *std::max_element(block_sizes.begin(), block_sizes.end());

    std::vector<uint8_t> out = {'f', 'L', 'a', 'C'};
    BitWriter bits(out);
    bits.put(1, 1);   // the last metadata block
    bits.put(0, 7);   // STREAMINFO
    bits.put(34, 24);
    bits.put(smallest, 16);
    bits.put(largest, 16);
    bits.put(0, 24);  // frame sizes unknown
    bits.put(0, 24);
    bits.put(sample_rate, 20);
    bits.put(channels - 1, 3);
    bits.put(bits_per_sample - 1, 5);
    bits.put(total, 36);
    for (int i = 0; i < 16; ++i)
        bits.put(0, 8);  // no MD5 signature

    uint64_t first = 0;
    for (size_t frame = 0; first < total; ++frame) {
        // The last frame takes what is left: 1000 samples with sizes 256 and 576 give frames of
        // 256, 576 and 168.
        const unsigned size = static_cast<unsigned>(
            std::min<uint64_t>(block_sizes[frame % block_sizes.size()], total - first));
        const size_t start = out.size();
        bits.put(0x3FFE, 14);  // sync code
        bits.put(0, 1);
        bits.put(1, 1);        // variable block size: the header numbers samples
        // Stored less one, 256 still fits in 8 bits as 255, while 257 needs the 16-bit form. The
        // same test picks the width when the size is written below.
        bits.put(size <= 256 ? 6 : 7, 4);  // block size - 1 follows in 8 or 16 bits
        bits.put(0, 4);        // sample rate from STREAMINFO
        bits.put(channels - 1, 4);  // independent channels
        bits.put(0, 3);        // sample size from STREAMINFO
        bits.put(0, 1);
        put_coded_number(out, first);
        bits.put(size - 1, size <= 256 ? 8 : 16);
        out.push_back(crc8(out.data() + start, out.size() - start));
        for (unsigned channel = 0; channel < channels; ++channel) {
            bits.put(0x02, 8);  // VERBATIM subframe, no wasted bits
            for (unsigned i = 0; i < size; ++i) {
                const int32_t sample = pcm[(first + i) * channels + channel];
                // The mask keeps the two's complement bits of the chosen depth, so -1 at 8 bits is
                // written as FF. Depths of 8 and 16 also keep the frame on byte boundaries.
                bits.put(static_cast<uint32_t>(sample) & ((1u << bits_per_sample) - 1), bits_per_sample);
            }
        }
        // Covers the frame from its sync code through the last sample, including the header's own
        // checksum.
        const uint16_t crc = crc16(out.data() + start, out.size() - start);
        bits.put(crc, 16);
        first += size;
    }
    return out;
}

}  // namespace test_support
