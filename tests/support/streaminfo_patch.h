// Edits to the STREAMINFO block of an encoded stream, for files that declare
// something other than what their frames hold.
#ifndef TESTS_SUPPORT_STREAMINFO_PATCH_H
#define TESTS_SUPPORT_STREAMINFO_PATCH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace test_support {

// Where STREAMINFO's body lies in an encoded stream: after "fLaC" and the
// block's own 4-byte header.
constexpr size_t kStreamInfoOffset = 8;
constexpr size_t kStreamInfoBytes = 34;

// A field of STREAMINFO: its first bit counted from the block's first bit,
// most significant first, and its width in bits.
struct StreamInfoField {
    size_t bit;
    unsigned width;
};

namespace streaminfo {
constexpr StreamInfoField kMinBlocksize{0, 16};
constexpr StreamInfoField kMaxBlocksize{16, 16};
constexpr StreamInfoField kMinFramesize{32, 24};
constexpr StreamInfoField kMaxFramesize{56, 24};
constexpr StreamInfoField kSampleRate{80, 20};
// Channels and depth are stored less one: 1 means stereo, 15 means 16 bits.
constexpr StreamInfoField kChannelsLessOne{100, 3};
constexpr StreamInfoField kBitsPerSampleLessOne{103, 5};
constexpr StreamInfoField kTotalSamples{108, 36};
}  // namespace streaminfo

// `flac` with `field` set to `value` as stored. The stream must begin with
// "fLaC" and STREAMINFO, as every encoded stream does.
std::vector<uint8_t> patched_streaminfo(std::vector<uint8_t> flac, StreamInfoField field, uint64_t value);

// `flac` with its STREAMINFO block marked as PADDING of the same length:
// libFLAC reads on, but nothing describes the stream.
std::vector<uint8_t> streaminfo_as_padding(std::vector<uint8_t> flac);

}  // namespace test_support

#endif
