/*
 * Rewrites single fields of STREAMINFO, or its block type, in a copy of an encoded stream, after
 * checking that the block is there and throwing if it is not.
 */
#include "streaminfo_patch.h"

#include <stdexcept>

namespace test_support {

namespace {

constexpr size_t kBlockTypeByte = 4;
constexpr uint8_t kLastBlockBit = 0x80;
constexpr uint8_t kPaddingType = 1;

void require_streaminfo(const std::vector<uint8_t> &flac)
{
    if (flac.size() < kStreamInfoOffset + kStreamInfoBytes || (flac[kBlockTypeByte] & ~kLastBlockBit) != 0)
        throw std::invalid_argument("the stream does not begin with STREAMINFO");
}

}  // namespace

std::vector<uint8_t> patched_streaminfo(std::vector<uint8_t> flac, StreamInfoField field, uint64_t value)
{
    require_streaminfo(flac);
    // Goes from the field's top bit down. The sample rate begins at bit 64 + 80 = 144, the top bit
    // of byte 18. Bits of `value` above the width are ignored.
    for (unsigned i = 0; i < field.width; ++i) {
        const size_t bit = kStreamInfoOffset * 8 + field.bit + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (field.width - 1 - i)) & 1)
            flac[bit / 8] |= mask;
        else
            flac[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    return flac;
}

std::vector<uint8_t> streaminfo_as_padding(std::vector<uint8_t> flac)
{
    require_streaminfo(flac);
    // The last-block flag is kept, so a decoder still finds the end of the metadata.
    flac[kBlockTypeByte] = static_cast<uint8_t>((flac[kBlockTypeByte] & kLastBlockBit) | kPaddingType);
    return flac;
}

}  // namespace test_support
