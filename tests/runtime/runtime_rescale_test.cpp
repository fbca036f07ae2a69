#include <stdint.h>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {

struct RescaleCase {
    int64_t a, b, c;
    int64_t expected;
};

const RescaleCase rescale_cases[] = {
    // Rounding to nearest, halves away from zero, both signs.
    {10, 1, 4, 3},
    {-10, 1, 4, -3},
    {9, 1, 4, 2},
    {-9, 1, 4, -2},
    {11, 1, 4, 3},
    {-11, 1, 4, -3},
    {1, 1, 2, 1},
    {-1, 1, 2, -1},
    {1, -1, 2, -1},
    {1, 1, 3, 0},
    {-1, 1, 3, 0},
    {0, INT64_MAX, 7, 0},
    // Samples to microseconds: 27,994,716.55 rounds up.
    {1234567, 1000000, 44100, 27994717},
    // Products far beyond 64 bits, exact quotients.
    {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
    {INT64_MAX, INT64_MAX - 1, INT64_MAX, INT64_MAX - 1},
    {INT64_MIN + 1, INT64_MAX, INT64_MAX, INT64_MIN + 1},
    {INT64_MAX, 2, 2, INT64_MAX},
    {-INT64_MAX, -INT64_MAX, INT64_MAX, INT64_MAX},
    // Halves near the limits.
    {INT64_MAX, 1, 2, INT64_C(4611686018427387904)},
    {-INT64_MAX, 1, 2, -INT64_C(4611686018427387904)},
    {3, INT64_MAX, 6, INT64_C(4611686018427387904)},
    // Quotients outside int64_t.
    {INT64_MAX, 2, 1, AV_NOPTS_VALUE},
    {INT64_MIN, -1, 1, AV_NOPTS_VALUE},
    {INT64_MAX, 3, 2, AV_NOPTS_VALUE},
    {INT64_MAX, INT64_MAX, INT64_MAX - 1, AV_NOPTS_VALUE},
    {INT64_MIN, INT64_MIN, INT64_MAX, AV_NOPTS_VALUE},
    // Divisors that are not positive.
    {10, 1, 0, AV_NOPTS_VALUE},
    {10, 1, -4, AV_NOPTS_VALUE},
    {10, 1, INT64_MIN, AV_NOPTS_VALUE},
};

TEST(RuntimeRescale, RoundsToNearestWithoutOverflow)
{
    for (const RescaleCase &tc : rescale_cases) {
        EXPECT_EQ(av_rescale(tc.a, tc.b, tc.c), tc.expected)
            << "av_rescale(" << tc.a << ", " << tc.b << ", " << tc.c << ")";
    }
}

}  // namespace
