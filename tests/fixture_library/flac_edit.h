// Byte-level edits of encoded FLAC streams, for fixtures an encoder will not
// make: STREAMINFO declaring something other than what the frames hold, a
// STREAMINFO turned into padding, streams spliced into one.
#ifndef TESTS_SUPPORT_FLAC_EDIT_H
#define TESTS_SUPPORT_FLAC_EDIT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "flac_fixture.h"

namespace test_fixtures {

// Where STREAMINFO's body lies in an encoded stream: after "fLaC" and the
// block's own 4-byte header.
constexpr size_t kStreamInfoOffset = 8;
constexpr size_t kStreamInfoBytes = 34;

// A field of STREAMINFO: its first bit counted from the body's first bit,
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

// Sets `field` of the STREAMINFO of `flac` to `value` as stored. The stream
// must begin with "fLaC" and STREAMINFO, as every encoded stream does
// (std::invalid_argument otherwise).
void set_streaminfo_field(std::vector<uint8_t> &flac, StreamInfoField field, uint64_t value);
// The same on a copy.
std::vector<uint8_t> patched_streaminfo(std::vector<uint8_t> flac, StreamInfoField field, uint64_t value);

// Writes `total` into STREAMINFO's sample count and clears its MD5 (which no
// longer matches: all zeros means "not computed").
void set_total_samples(std::vector<uint8_t> &flac, uint64_t total);

// Writes `rate` into STREAMINFO's sample rate (0: not given).
void set_sample_rate(std::vector<uint8_t> &flac, uint32_t rate);

// `flac` with its STREAMINFO block marked as PADDING of the same length:
// libFLAC reads on, but nothing describes the stream.
std::vector<uint8_t> streaminfo_as_padding(std::vector<uint8_t> flac);

// `first` whole, then the frames of `second`, with STREAMINFO declaring
// both streams' samples: a stream whose parameters change where `second`
// begins, when the two were encoded with different ones.
std::vector<uint8_t> splice_streams(const std::vector<uint8_t> &first, uint64_t first_samples,
                                    const std::vector<uint8_t> &second, uint64_t second_samples);

// The fixtures of `first` and `second` spliced: a stream whose layout or rate
// changes where the frames of `second` begin.
std::vector<uint8_t> make_changing_flac(const FixtureParams &first, const FixtureParams &second);

// 40,960 stereo samples in frames of 1,024, cut after the first 20,480 at
// a frame boundary, under a STREAMINFO that declares no total (0, as an
// encoder writing to a pipe leaves it) but keeps the whole stream's MD5
// signature: every frame left decodes cleanly, and only the signature
// shows that the stream is not whole.
std::vector<uint8_t> make_cut_flac_without_total();

// Adds `delta` to the sample number of every seek point in the SEEKTABLE
// (placeholders stay), as a tool with a wrong offset writes them; false
// when the stream has no SEEKTABLE.
bool shift_seek_points(std::vector<uint8_t> &flac, uint64_t delta);

}  // namespace test_fixtures

#endif
