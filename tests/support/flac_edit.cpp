/*
 * Patches encoded FLAC bytes in place, without decoding or encoding anything. The two setters
 * write big-endian fields at fixed offsets, so they rely on STREAMINFO being the first metadata
 * block, while a walk over the block headers finds where the frames start. Splicing uses both: it
 * skips the second stream's metadata, appends its frames to a copy of the first stream and then
 * rewrites the sample count.
 */
#include "flac_edit.h"

#include <string.h>

namespace test_support {
namespace {

// "fLaC", then STREAMINFO's 4-byte block header.
constexpr size_t kStreamInfoBody = 8;
constexpr size_t kStreamInfoSize = 34;

}  // namespace

size_t first_frame_offset(const std::vector<uint8_t> &flac)
{
    if (flac.size() < 4 || memcmp(flac.data(), "fLaC", 4) != 0)
        return 0;
    size_t at = 4;
    for (;;) {
        if (at + 4 > flac.size())
            return 0;
        // The top bit marks the last block, and the 3 length bytes do not count this 4-byte
        // header. With STREAMINFO alone, 4 + 4 + 34 gives 42.
        const bool last = (flac[at] & 0x80) != 0;
        const size_t length = (static_cast<size_t>(flac[at + 1]) << 16) | (flac[at + 2] << 8) | flac[at + 3];
        at += 4 + length;
        if (at > flac.size())
            return 0;
        if (last)
            return at;
    }
}

void set_total_samples(std::vector<uint8_t> &flac, uint64_t total)
{
    if (flac.size() < kStreamInfoBody + kStreamInfoSize)
        return;
    // Bytes 13 to 17 of the block: the low 4 bits of byte 13, then 4 bytes.
    uint8_t *info = flac.data() + kStreamInfoBody;
    info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    memset(info + 18, 0, 16);
}

void set_sample_rate(std::vector<uint8_t> &flac, uint32_t rate)
{
    if (flac.size() < kStreamInfoBody + kStreamInfoSize)
        return;
    // Bytes 10 and 11 of the block, then the high 4 bits of byte 12.
    uint8_t *info = flac.data() + kStreamInfoBody;
    // 44100 is 0x0AC44: byte 10 becomes 0x0A, byte 11 0xC4, and the high half of byte 12 takes the
    // 4. The low half holds the channel count and the top bit of the depth, so it is kept.
    info[10] = static_cast<uint8_t>(rate >> 12);
    info[11] = static_cast<uint8_t>(rate >> 4);
    info[12] = static_cast<uint8_t>((info[12] & 0x0F) | ((rate & 0x0F) << 4));
}

std::vector<uint8_t> splice_streams(const std::vector<uint8_t> &first, uint64_t first_samples,
                                    const std::vector<uint8_t> &second, uint64_t second_samples)
{
    std::vector<uint8_t> joined = first;
    const size_t frames = first_frame_offset(second);
    // Without a whole metadata section in `second` there are no frames to find, and `first` comes
    // back with its count unchanged.
    if (frames == 0)
        return joined;
    joined.insert(joined.end(), second.begin() + static_cast<std::ptrdiff_t>(frames), second.end());
    set_total_samples(joined, first_samples + second_samples);
    return joined;
}

}  // namespace test_support
