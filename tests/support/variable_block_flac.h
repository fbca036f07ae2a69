// FLAC streams with variable block sizes, which libFLAC's encoder never
// writes: every frame carries its first sample's number instead of a frame
// number, and its samples verbatim. No seek table, and no MD5 signature.
#ifndef TESTS_SUPPORT_VARIABLE_BLOCK_FLAC_H
#define TESTS_SUPPORT_VARIABLE_BLOCK_FLAC_H

#include <stdint.h>

#include <vector>

namespace test_support {

// The stream of `pcm` (interleaved, 8 or 16 bits, 1 to 8 channels), cut
// into frames whose sizes cycle through `block_sizes` (each 16 to 65,535).
std::vector<uint8_t> encode_variable_block_flac(const std::vector<int32_t> &pcm, unsigned channels,
                                                unsigned bits_per_sample, unsigned sample_rate,
                                                const std::vector<unsigned> &block_sizes);

}  // namespace test_support

#endif
