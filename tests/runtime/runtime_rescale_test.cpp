/*
 * Checks the runtime's integer rescaling, a × b / c on 64-bit values, against tables of literal
 * results. Each test walks one table and calls one function: av_rescale for rounding to nearest,
 * av_rescale_rnd for a chosen rounding mode, av_rescale_q for a move between two time bases. Where
 * no result can be given, for a zero divisor or a quotient outside int64_t, the tables expect
 * AV_NOPTS_VALUE. The tests share no state, and a failed row prints its inputs while the loop goes
 * on to the next.
 */
#include <stdint.h>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {

struct RescaleCase {
    int64_t a, b, c;
    // AV_NOPTS_VALUE where there is no result. It is the same number as INT64_MIN, so a quotient
    // of exactly -2^63 and a refusal look alike here.
    int64_t expected;
};

// The large rows need a product wider than 64 bits: 3 × INT64_MAX over 6 is 2^62 - 1/2, a half
// that rounds up to 2^62. INT64_MAX squared over INT64_MAX - 1 lies just above 2^63, so it has no
// result.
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

// Each mode of av_rescale_rnd, on halves and thirds of both signs, on
// products past 64 bits and on quotients that only rounding pushes out of
// range. A number outside the enumeration rounds to nearest.
TEST(RuntimeRescale, EachRoundingModeOfBothSigns)
{
    struct Case {
        int64_t a, b, c;
        // An int, not an AVRounding, so that the row with mode 4 can stand in the table; the call
        // casts it.
        int rnd;
        int64_t expected;
    };
    // 65,535 × 281,479,271,743,489 = 2^64 - 1: over 2, 2^63 - 1/2.
    const int64_t a_half = 65535, b_half = INT64_C(281479271743489);
    // INT64_MAX × 3 / 6 is 2^62 - 1/2: down gives 2^62 - 1, which is INT64_MAX / 2 in truncating
    // division, and up gives 2^62. With a_half the positive quotient fits only when rounded down,
    // while its negative may round out to -2^63, which int64_t still holds.
    const Case cases[] = {
        {7, 1, 2, AV_ROUND_ZERO, 3},
        {-7, 1, 2, AV_ROUND_ZERO, -3},
        {7, 1, 2, AV_ROUND_INF, 4},
        {-7, 1, 2, AV_ROUND_INF, -4},
        {7, 1, 2, AV_ROUND_DOWN, 3},
        {-7, 1, 2, AV_ROUND_DOWN, -4},
        {7, 1, 2, AV_ROUND_UP, 4},
        {-7, 1, 2, AV_ROUND_UP, -3},
        {7, 1, 2, AV_ROUND_NEAR_INF, 4},
        {7, -1, 2, AV_ROUND_NEAR_INF, -4},
        {4, 1, 3, AV_ROUND_NEAR_INF, 1},
        {-5, 1, 3, AV_ROUND_NEAR_INF, -2},
        {1, 1, 3, AV_ROUND_INF, 1},
        {-1, 1, 3, AV_ROUND_DOWN, -1},
        {-1, 1, 3, AV_ROUND_UP, 0},
        {7, 1, 2, 4, 4},
        {INT64_MAX, 3, 6, AV_ROUND_DOWN, INT64_MAX / 2},
        {INT64_MAX, 3, 6, AV_ROUND_UP, INT64_MAX / 2 + 1},
        {INT64_MIN + 1, 3, 6, AV_ROUND_ZERO, INT64_MIN / 2 + 1},
        {INT64_MIN + 1, 3, 6, AV_ROUND_INF, INT64_MIN / 2},
        {a_half, b_half, 2, AV_ROUND_ZERO, INT64_MAX},
        {a_half, b_half, 2, AV_ROUND_DOWN, INT64_MAX},
        {a_half, b_half, 2, AV_ROUND_UP, AV_NOPTS_VALUE},
        {a_half, b_half, 2, AV_ROUND_NEAR_INF, AV_NOPTS_VALUE},
        {-a_half, b_half, 2, AV_ROUND_UP, -INT64_MAX},
        {-a_half, b_half, 2, AV_ROUND_NEAR_INF, INT64_MIN},
        {10, 1, 0, AV_ROUND_DOWN, AV_NOPTS_VALUE},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(av_rescale_rnd(tc.a, tc.b, tc.c, static_cast<AVRounding>(tc.rnd)), tc.expected)
            << "av_rescale_rnd(" << tc.a << ", " << tc.b << ", " << tc.c << ", " << tc.rnd << ")";
    }
}

TEST(RuntimeRescale, BetweenTimeBasesRoundsToNearest)
{
    struct Case {
        int64_t a;
        AVRational from, to;
        int64_t expected;
    };
    // The value is a × from.num × to.den over from.den × to.num: 1 × 90000 / 44100 = 2.04 gives 2.
    // A target base of 0/1 makes the divisor zero, so the last row has no result.
    const Case cases[] = {
        {44100, {1, 44100}, {1, 90000}, 90000},
        {1, {1, 44100}, {1, 90000}, 2},  // 2.04
        {-1, {1, 3}, {1, 2}, -1},        // -0.667
        {1, {1, 4}, {1, 2}, 1},          // a half, away from zero
        {INT64_MAX, {1, 1000000}, {1, 1000000}, INT64_MAX},
        {INT64_MAX, {2, 1}, {1, 1}, AV_NOPTS_VALUE},
        {5, {1, 2}, {0, 1}, AV_NOPTS_VALUE},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(av_rescale_q(tc.a, tc.from, tc.to), tc.expected)
            << tc.a << " from " << tc.from.num << "/" << tc.from.den << " to " << tc.to.num << "/"
            << tc.to.den;
    }
}

}  // namespace
