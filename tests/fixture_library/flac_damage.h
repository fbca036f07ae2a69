// Damage done to encoded FLAC streams where the test knows exactly which
// samples it covers: the frames' byte spans and sample ranges, a bit
// flipped inside a chosen frame, a stream cut inside one.
#ifndef TESTS_SUPPORT_FLAC_DAMAGE_H
#define TESTS_SUPPORT_FLAC_DAMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace test_fixtures {

// One frame of an encoded stream: where its bytes lie, which samples it holds.
struct FrameSpan {
    size_t offset = 0;
    size_t bytes = 0;
    uint64_t first_sample = 0;
    uint64_t samples = 0;
};

// Every frame of `flac`, in stream order, as libFLAC decodes them; throws
// std::runtime_error when the stream does not decode cleanly to its end.
std::vector<FrameSpan> frame_spans(const std::vector<uint8_t> &flac);

// Flips one bit in the middle of `frame`'s bytes (past its header, before its
// CRC): libFLAC finds the frame's CRC wrong and decodes the frames around it.
void flip_bit_in_frame(std::vector<uint8_t> &flac, const FrameSpan &frame);

}  // namespace test_fixtures

#endif
