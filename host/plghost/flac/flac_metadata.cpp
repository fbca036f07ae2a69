/*
 * Turns the channel mask comment into a number, or 0 when it cannot be used. The first comment of
 * that name decides, even when its value is malformed.
 */
#include "flac_metadata.h"

#include <strings.h>

#include <algorithm>
#include <bitset>

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

// The largest speaker mask WAVEFORMATEXTENSIBLE has room for.
constexpr size_t kMaskDigits = 8;

}  // namespace

uint32_t tagged_channel_mask(const FlacMetadata &metadata, unsigned channels)
{
    for (const auto &comment : metadata.comments) {
        if (strcasecmp(comment.first.c_str(), "WAVEFORMATEXTENSIBLE_CHANNEL_MASK") != 0)
            continue;
        const std::string &value = comment.second;
        if (value.size() < 3 || strncasecmp(value.c_str(), "0x", 2) != 0 ||
            value.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
            return 0;
        // Leading zeros do not count towards the eight digits, which keep the value within 32
        // bits: "0x0003" is read as "3", two channels. For "0x000" the last zero is kept.
        const size_t significant = std::min(value.find_first_not_of('0', 2), value.size() - 1);
        if (value.size() - significant > kMaskDigits)
            return 0;
        const uint32_t mask = static_cast<uint32_t>(std::stoul(value.substr(significant), nullptr, 16));
        return std::bitset<32>(mask).count() == channels ? mask : 0;
    }
    return 0;
}
