// Streams whose own promises are wrong, as a segmented decode meets them: a
// seek table whose sample numbers are 7 s off, a STREAMINFO maximum block
// size smaller than the frames. Mono at 8 kHz, 170 s: ten seconds a thread
// for 16 threads.
#ifndef TESTS_PLGHOST_WRONG_PROMISES_H
#define TESTS_PLGHOST_WRONG_PROMISES_H

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "flac_edit.h"
#include "flac_fixture.h"

namespace wrong_promises {

constexpr unsigned kRate = 8000;
constexpr uint64_t kSamples = 170 * kRate;

enum class Fault { none, shifted_seek_table, small_max_block_size };

// The stream as encoded, before `faulted` breaks its promise.
inline test_fixtures::FixtureParams params_of(Fault fault)
{
    test_fixtures::FixtureParams params;
    params.channels = 1;
    params.sample_rate = kRate;
    params.samples = kSamples;
    params.blocksize = fault == Fault::small_max_block_size ? 16384 : 4096;
    params.seek_point_spacing = fault == Fault::small_max_block_size ? 0 : kRate;
    return params;
}

inline std::vector<uint8_t> faulted(std::vector<uint8_t> flac, Fault fault)
{
    switch (fault) {
    case Fault::none: break;
    case Fault::shifted_seek_table: EXPECT_TRUE(test_fixtures::shift_seek_points(flac, 7 * kRate)); break;
    case Fault::small_max_block_size:
        test_fixtures::set_streaminfo_field(flac, test_fixtures::streaminfo::kMinBlocksize, 4096);
        test_fixtures::set_streaminfo_field(flac, test_fixtures::streaminfo::kMaxBlocksize, 4096);
        break;
    }
    return flac;
}

}  // namespace wrong_promises

#endif
