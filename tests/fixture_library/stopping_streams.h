// Streams whose decoding stops before the length STREAMINFO declares: the
// cases every layer (plug-in, session, plghost) must report as failures.
#ifndef TESTS_SUPPORT_STOPPING_STREAMS_H
#define TESTS_SUPPORT_STOPPING_STREAMS_H

#include <stdint.h>

#include <ostream>
#include <vector>

#include "case_name.h"

namespace test_fixtures {

struct StoppingStream {
    const char *name;
    std::vector<uint8_t> (*make)();
};
// 40,000 stereo samples in blocks of 1,024, cut after 60 % of the bytes.
std::vector<uint8_t> make_cut_flac();

// A cut stream and streams whose channel count, rate or depth changes
// part-way (20,000 samples of 16-bit stereo 44.1 kHz, then 20,000 others).
extern const std::vector<StoppingStream> kStoppingStreams;

}  // namespace test_fixtures

#endif
