/*
 * Changes encoded FLAC streams in place or on a copy, without decoding them. STREAMINFO edits go
 * through set_streaminfo_field, which checks the stream's beginning and then writes a field bit by
 * bit. The splicing and cutting functions work on whole frames, which frames_offset separates from
 * the metadata, and then correct the declared total. shift_seek_points walks the metadata blocks
 * itself.
 */
#include "flac_edit.h"

#include <string.h>

#include <stdexcept>

#include "flac_fixture.h"

namespace test_fixtures {
namespace {

constexpr size_t kBlockTypeByte = 4;
constexpr uint8_t kLastBlockBit = 0x80;
constexpr uint8_t kPaddingType = 1;
// Counted from the start of STREAMINFO's body, not of the stream: the signature fills bytes 26 to
// 41 of the stream.
constexpr size_t kMd5Offset = 18;
constexpr size_t kMd5Bytes = 16;

void require_streaminfo(const std::vector<uint8_t> &flac)
{
    // Asks for at least 42 bytes, so the edits that follow stay inside the vector. The last-block
    // bit is masked out because STREAMINFO may be the only metadata block; the type left over must
    // be 0.
    if (flac.size() < kStreamInfoOffset + kStreamInfoBytes || memcmp(flac.data(), "fLaC", 4) != 0 ||
        (flac[kBlockTypeByte] & ~kLastBlockBit) != 0)
        throw std::invalid_argument("the stream does not begin with STREAMINFO");
}

}  // namespace

void set_streaminfo_field(std::vector<uint8_t> &flac, StreamInfoField field, uint64_t value)
{
    require_streaminfo(flac);
    for (unsigned i = 0; i < field.width; ++i) {
        // Bits are counted from the most significant one. The sample rate starts at 8 * 8 + 80 =
        // 144, the top bit of byte 18, and its 20 bits end halfway through byte 20. Neighbouring
        // fields in a shared byte keep their bits, and bits of the value above the field's width
        // are dropped.
        const size_t bit = kStreamInfoOffset * 8 + field.bit + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (field.width - 1 - i)) & 1)
            flac[bit / 8] |= mask;
        else
            flac[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

std::vector<uint8_t> patched_streaminfo(std::vector<uint8_t> flac, StreamInfoField field, uint64_t value)
{
    set_streaminfo_field(flac, field, value);
    return flac;
}

void set_total_samples(std::vector<uint8_t> &flac, uint64_t total)
{
    set_streaminfo_field(flac, streaminfo::kTotalSamples, total);
    // Comes after the field is set, since that call throws on a stream too short for this write.
    memset(flac.data() + kStreamInfoOffset + kMd5Offset, 0, kMd5Bytes);
}

void set_sample_rate(std::vector<uint8_t> &flac, uint32_t rate)
{
    set_streaminfo_field(flac, streaminfo::kSampleRate, rate);
}

std::vector<uint8_t> streaminfo_as_padding(std::vector<uint8_t> flac)
{
    require_streaminfo(flac);
    // Keeps the last-block bit, so 0x80 becomes 0x81 and 0x00 becomes 0x01, and a reader still
    // finds the frames in the same place.
    flac[kBlockTypeByte] = static_cast<uint8_t>((flac[kBlockTypeByte] & kLastBlockBit) | kPaddingType);
    return flac;
}

std::vector<uint8_t> splice_streams(const std::vector<uint8_t> &first, uint64_t first_samples,
                                    const std::vector<uint8_t> &second, uint64_t second_samples)
{
    std::vector<uint8_t> joined = first;
    // Only frames are taken from the second stream, and they keep the numbers they were encoded
    // with, so numbering starts over at the joint.
    joined.insert(joined.end(), second.begin() + static_cast<std::ptrdiff_t>(frames_offset(second)),
                  second.end());
    set_total_samples(joined, first_samples + second_samples);
    return joined;
}

std::vector<uint8_t> make_changing_flac(const FixtureParams &first, const FixtureParams &second)
{
    return splice_streams(make_flac(first), first.samples, make_flac(second), second.samples);
}

std::vector<uint8_t> make_cut_flac_without_total()
{
    const FixtureParams whole = params_of(2, 16, 44100, 1024, 40960);
    const std::vector<int32_t> pcm = make_pcm(whole);
    std::vector<uint8_t> flac = encode_flac(whole, pcm);
    // Frames are encoded each on its own: the first half, encoded alone,
    // gives the bytes of the whole stream's first frames, and so where the
    // 20,481st sample's frame begins.
    FixtureParams half = whole;
    // 20,480 samples are exactly 20 frames of 1,024, so encoding the half alone leaves no short
    // last frame that would differ from the whole stream's.
    half.samples = whole.samples / 2;
    const std::vector<uint8_t> first_half = encode_flac(
        half, std::vector<int32_t>(pcm.begin(), pcm.begin() + static_cast<long>(half.samples * 2)));
    const size_t frames = frames_offset(flac);
    const size_t kept = first_half.size() - frames_offset(first_half);
    if (frames + kept > flac.size() ||
        memcmp(flac.data() + frames, first_half.data() + frames_offset(first_half), kept) != 0)
        throw std::runtime_error("the first frames differ when encoded alone");
    flac.resize(frames + kept);
    // Not set_total_samples, which would clear the MD5 this fixture has to keep.
    set_streaminfo_field(flac, streaminfo::kTotalSamples, 0);
    return flac;
}

bool shift_seek_points(std::vector<uint8_t> &flac, uint64_t delta)
{
    constexpr unsigned kSeekTable = 3;
    constexpr size_t kPointBytes = 18;
    bool found = false;
    for (size_t at = 4; at + 4 <= flac.size();) {
        const unsigned type = flac[at] & 0x7f;
        const bool last = (flac[at] & 0x80) != 0;
        const size_t length = (size_t(flac[at + 1]) << 16) | (size_t(flac[at + 2]) << 8) | flac[at + 3];
        const size_t body = at + 4;
        if (type == kSeekTable) {
            found = true;
            // A seek point is 18 bytes and begins with its sample number, 8 bytes big-endian. A
            // table of 40 bytes holds two whole points, and the 4 bytes left over are not touched.
            for (size_t point = body; point + kPointBytes <= body + length && point + 8 <= flac.size();
                 point += kPointBytes) {
                uint64_t sample = 0;
                for (size_t i = 0; i < 8; ++i)
                    sample = (sample << 8) | flac[point + i];
                if (sample == UINT64_MAX)
                    continue;
                // Unsigned arithmetic wraps, so a delta of UINT64_MAX moves a point back by one
                // sample.
                sample += delta;
                for (size_t i = 0; i < 8; ++i)
                    flac[point + i] = static_cast<uint8_t>(sample >> (56 - 8 * i));
            }
        }
        if (last)
            break;
        at = body + length;
    }
    return found;
}

}  // namespace test_fixtures
