// Byte-level edits of encoded FLAC streams, for fixtures an encoder will not
// make: a changed length, streams spliced into one.
#ifndef TESTS_SUPPORT_FLAC_EDIT_H
#define TESTS_SUPPORT_FLAC_EDIT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace test_support {

// The offset of the first audio frame, after "fLaC" and every metadata
// block; 0 when `flac` does not hold a whole metadata section.
size_t first_frame_offset(const std::vector<uint8_t> &flac);

// Writes `total` into STREAMINFO's 36-bit sample count and clears its MD5
// (which no longer matches: all zeros means "not computed").
void set_total_samples(std::vector<uint8_t> &flac, uint64_t total);

// Writes `rate` into STREAMINFO's 20-bit sample rate (0: not given).
void set_sample_rate(std::vector<uint8_t> &flac, uint32_t rate);

// `first` whole, then the frames of `second`, with STREAMINFO declaring
// both streams' samples: a stream whose parameters change where `second`
// begins, when the two were encoded with different ones.
std::vector<uint8_t> splice_streams(const std::vector<uint8_t> &first, uint64_t first_samples,
                                    const std::vector<uint8_t> &second, uint64_t second_samples);

}  // namespace test_support

#endif
