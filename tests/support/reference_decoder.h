// libFLAC's own decode of a whole FLAC stream held in memory: the reference
// that output of the host and plug-in is compared with.
#ifndef TESTS_SUPPORT_REFERENCE_DECODER_H
#define TESTS_SUPPORT_REFERENCE_DECODER_H

#include <stdint.h>

#include <vector>

namespace test_support {

struct ReferenceDecode {
    bool ok = false;  // libFLAC decoded to the end without an error
    unsigned channels = 0;
    unsigned bits_per_sample = 0;
    unsigned sample_rate = 0;
    uint64_t samples = 0;  // per channel
    // The PCM in the plug-in's packet layout (see expected_pcm_bytes).
    std::vector<uint8_t> pcm;
};

ReferenceDecode reference_decode(const std::vector<uint8_t> &flac);

}  // namespace test_support

#endif
