// The exact multiply-and-divide against a reference that never divides: an
// integer of any length in 16-bit digits, which only multiplies, adds and
// compares. A quotient q is right for a rounding mode when the rounded value
// of a × b ÷ c is at least q and not at least q + 1; a refusal is right when
// that value lies outside the result type.
#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mul_div.h"

namespace {

using portable::mul_div_i64;
using portable::mul_div_u64;
using portable::Rounding;

// Sign and magnitude; the magnitude's digits are base 2^16, lowest first,
// without leading zeros (zero has none and is never negative).
struct Exact {
    bool negative = false;
    // 65,538 is stored as {2, 1}. Each digit sits in 32 bits to leave room for products and
    // carries before they are reduced to 16 bits.
    std::vector<uint32_t> digits;
};

// Zero never enters the loop, so it ends up without digits, and the sign is dropped for it. That
// gives zero one single form, which the comparisons rely on.
Exact exact_of_magnitude(uint64_t magnitude, bool negative)
{
    Exact e;
    for (; magnitude != 0; magnitude >>= 16)
        e.digits.push_back(static_cast<uint32_t>(magnitude & 0xFFFF));
    e.negative = negative && !e.digits.empty();
    return e;
}

Exact exact(uint64_t v)
{
    return exact_of_magnitude(v, false);
}

// Complement plus one in unsigned arithmetic turns INT64_MIN into 2^63, where -v would overflow.
// With this overload beside the unsigned one, a plain int argument is ambiguous, so callers cast
// their literals.
Exact exact(int64_t v)
{
    // The magnitude of INT64_MIN, 2^63, is built from the two halves of v.
    const uint64_t magnitude = v < 0 ? (~static_cast<uint64_t>(v)) + 1 : static_cast<uint64_t>(v);
    return exact_of_magnitude(magnitude, v < 0);
}

// Restores the form without leading zeros after arithmetic. Without it, equal numbers could differ
// in length and compare as unequal.
void trim(std::vector<uint32_t> &digits)
{
    while (!digits.empty() && digits.back() == 0)
        digits.pop_back();
}

// The longer number is the larger one, which holds only for trimmed digits.
int compare_magnitudes(const std::vector<uint32_t> &x, const std::vector<uint32_t> &y)
{
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    // From the highest digit down, as the first difference decides. The test-then-decrement form
    // ends at 0 without wrapping the unsigned index.
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

int compare(const Exact &x, const Exact &y)
{
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    // Between two negatives the order turns round: 5 is larger than 4, so -5 is smaller than -4.
    const int magnitudes = compare_magnitudes(x.digits, y.digits);
    return x.negative ? -magnitudes : magnitudes;
}

// Long multiplication, one row for each digit of x. An operand of zero has no digits, so the
// product trims to nothing and loses its sign.
Exact operator*(const Exact &x, const Exact &y)
{
    Exact product;
    // A product never has more digits than both factors together, so no later write can fall
    // outside.
    product.digits.assign(x.digits.size() + y.digits.size(), 0);
    for (size_t i = 0; i < x.digits.size(); ++i) {
        uint32_t carry = 0;
        for (size_t j = 0; j < y.digits.size(); ++j) {
            // The largest possible column is 65,535 × 65,535 + 65,535 + 65,535 = 2^32 - 1, which
            // just fits. Digits wider than 16 bits would overflow here.
            const uint32_t column = product.digits[i + j] + x.digits[i] * y.digits[j] + carry;
            product.digits[i + j] = column & 0xFFFF;
            carry = column >> 16;
        }
        // Earlier rows have not reached this digit, so it is still 0 and the carry fits in it.
        product.digits[i + y.digits.size()] += carry;
    }
    trim(product.digits);
    product.negative = x.negative != y.negative && !product.digits.empty();
    return product;
}

// Equal signs add the magnitudes; opposite signs subtract them and keep the sign of the larger.
// Subtraction elsewhere is written as adding a negated value.
Exact operator+(const Exact &x, const Exact &y)
{
    Exact sum;
    if (x.negative == y.negative) {
        const size_t length = std::max(x.digits.size(), y.digits.size());
        uint32_t carry = 0;
        for (size_t i = 0; i < length; ++i) {
            const uint32_t column =
                (i < x.digits.size() ? x.digits[i] : 0) + (i < y.digits.size() ? y.digits[i] : 0) + carry;
            sum.digits.push_back(column & 0xFFFF);
            carry = column >> 16;
        }
        // The last carry is pushed even when it is 0; the trim that follows removes it.
        sum.digits.push_back(carry);
        trim(sum.digits);
        sum.negative = x.negative && !sum.digits.empty();
        return sum;
    }
    // Opposite signs: the smaller magnitude from the larger.
    const bool x_larger = compare_magnitudes(x.digits, y.digits) >= 0;
    // Subtracting the smaller from the larger guarantees that no borrow is left after the top
    // digit. Equal magnitudes leave only zeros, which trim to a non-negative zero.
    const Exact &larger = x_larger ? x : y;
    const Exact &smaller = x_larger ? y : x;
    uint32_t borrow = 0;
    for (size_t i = 0; i < larger.digits.size(); ++i) {
        // Can reach 65,536, when the digit is 65,535 and a borrow is due.
        const uint32_t take = (i < smaller.digits.size() ? smaller.digits[i] : 0) + borrow;
        borrow = larger.digits[i] < take ? 1 : 0;
        // The borrowed 65,536 is added before the subtraction so that the unsigned value never
        // goes below zero: 0 less 1 becomes 65,535 with a borrow of 1.
        sum.digits.push_back(larger.digits[i] + (borrow << 16) - take);
    }
    trim(sum.digits);
    sum.negative = larger.negative && !sum.digits.empty();
    return sum;
}

// Zero stays non-negative, as compare would otherwise rank a negative zero below zero.
Exact operator-(const Exact &x)
{
    Exact negated = x;
    negated.negative = !x.negative && !x.digits.empty();
    return negated;
}

const char *name_of(Rounding rounding)
{
    switch (rounding) {
    case Rounding::toward_zero: return "toward_zero";
    case Rounding::away_from_zero: return "away_from_zero";
    case Rounding::down: return "down";
    case Rounding::up: return "up";
    case Rounding::nearest: return "nearest";
    }
    return "?";
}

// The tie test lists its expected quotients in this same order and matches them by index, so the
// two must change together.
const Rounding kRoundings[] = {Rounding::toward_zero, Rounding::away_from_zero, Rounding::down, Rounding::up,
                               Rounding::nearest};

// Whether p ÷ c (c > 0), rounded as `rounding` says, is at least k.
bool rounded_at_least(const Exact &p, const Exact &c, Rounding rounding, const Exact &k)
{
    const Exact one = exact(uint64_t(1)), two = exact(uint64_t(2));
    // Every mode becomes a comparison of p with a multiple of c, so nothing is divided.
    // Multiplying both sides by c keeps their order only because c is positive.
    const Exact k_times_c = k * c, below_k_times_c = (k + -one) * c;
    const bool k_positive = compare(k, one) >= 0;
    switch (rounding) {
    // Rounding down reaches k once p ÷ c does. For 7 ÷ 2, 7 >= 6 holds for k = 3 and 7 >= 8 fails
    // for k = 4, so the quotient is 3.
    case Rounding::down: return compare(p, k_times_c) >= 0;
    // Rounding up reaches k as soon as p ÷ c exceeds k - 1. For 7 ÷ 2, 7 > 6 holds for k = 4 and 7
    // > 8 fails for k = 5, so the quotient is 4.
    case Rounding::up: return compare(p, below_k_times_c) > 0;
    // Works as down for positive k and as up for the rest. For -1 ÷ 2 with k = 0, -1 > -2 holds,
    // so the quotient is at least 0.
    case Rounding::toward_zero:
        return k_positive ? compare(p, k_times_c) >= 0 : compare(p, below_k_times_c) > 0;
    // The other way round: for -1 ÷ 2, k = 0 fails as -1 is below 0, and k = -1 holds, so the
    // quotient is -1.
    case Rounding::away_from_zero:
        return k_positive ? compare(p, below_k_times_c) > 0 : compare(p, k_times_c) >= 0;
    // The border is k - 1/2; doubling both sides keeps it whole. 1 ÷ 2 with k = 1 compares 2 with
    // 2 and counts as reached, giving 1. -1 ÷ 2 with k = 0 compares -2 with -2 and does not,
    // giving -1. Ties thus go away from zero.
    case Rounding::nearest: {
        // The half below k goes up to k when it is positive, down when not.
        const int to_half = compare(two * p, (two * k + -one) * c);
        return k_positive ? to_half >= 0 : to_half > 0;
    }
    }
    return false;
}

// The answer of mul_div_i64 checked against the reference.
void check_signed(int64_t a, int64_t b, int64_t c, Rounding rounding)
{
    // The callers loop over thousands of operands, so each failure has to carry its own. c must be
    // positive here, as the reference requires it.
    SCOPED_TRACE(testing::Message() << a << " * " << b << " / " << c << ", " << name_of(rounding));
    const Exact p = exact(a) * exact(b), divisor = exact(c);
    // A recognisable value that a refused call must leave in q.
    const int64_t untouched = 12345;
    int64_t q = untouched;
    const bool fits = mul_div_i64(a, b, c, rounding, &q);
    // 2^63 is no int64_t, so the first value past the range is built by exact addition.
    const Exact lowest = exact(INT64_MIN), beyond_highest = exact(INT64_MAX) + exact(uint64_t(1));
    // The rounded value is tested, not the plain quotient: rounding can decide whether a value
    // near a limit still fits.
    const bool expected_to_fit = rounded_at_least(p, divisor, rounding, lowest) &&
                                 !rounded_at_least(p, divisor, rounding, beyond_highest);
    // Stops this check on a mismatch, since q means nothing if the two sides disagree on whether
    // there is a quotient.
    ASSERT_EQ(fits, expected_to_fit);
    if (!fits) {
        EXPECT_EQ(q, untouched);
        return;
    }
    // At least q and not at least q + 1 leaves exactly one right answer, so the pair is as strict
    // as comparing with a known quotient. q + 1 is formed exactly, as it would overflow for q =
    // INT64_MAX.
    EXPECT_TRUE(rounded_at_least(p, divisor, rounding, exact(q))) << "quotient " << q << " too large";
    EXPECT_FALSE(rounded_at_least(p, divisor, rounding, exact(q) + exact(uint64_t(1))))
        << "quotient " << q << " too small";
}

void check_unsigned(uint64_t a, uint64_t b, uint64_t c, Rounding rounding)
{
    SCOPED_TRACE(testing::Message() << a << "u * " << b << "u / " << c << "u, " << name_of(rounding));
    const Exact p = exact(a) * exact(b), divisor = exact(c);
    const uint64_t untouched = 12345;
    uint64_t q = untouched;
    const bool fits = mul_div_u64(a, b, c, rounding, &q);
    // Only the upper limit, 2^64, needs a test: a product and quotient of unsigned values cannot
    // fall below 0.
    const Exact beyond_highest = exact(UINT64_MAX) + exact(uint64_t(1));
    ASSERT_EQ(fits, !rounded_at_least(p, divisor, rounding, beyond_highest));
    if (!fits) {
        EXPECT_EQ(q, untouched);
        return;
    }
    EXPECT_TRUE(rounded_at_least(p, divisor, rounding, exact(q))) << "quotient " << q << " too large";
    EXPECT_FALSE(rounded_at_least(p, divisor, rounding, exact(q) + exact(uint64_t(1))))
        << "quotient " << q << " too small";
}

// The reference itself, on identities a reader can check by eye.
TEST(ExactReference, MultipliesAddsAndComparesPastSixtyFourBits)
{
    // 2^64 is the first value that needs a fifth digit, so these identities run through carries
    // beyond the built-in types.
    const Exact two_to_64 = exact(UINT64_MAX) + exact(uint64_t(1));
    EXPECT_EQ(compare(exact(uint64_t(1) << 32) * exact(uint64_t(1) << 32), two_to_64), 0);
    EXPECT_EQ(compare(exact(INT64_MIN) * exact(int64_t(-2)), two_to_64), 0);
    EXPECT_EQ(compare(exact(INT64_MIN) + exact(INT64_MIN), -two_to_64), 0);
    // Takes the opposite-sign path of the addition: 2^63 - 1 less 2^63 leaves -1.
    EXPECT_EQ(compare(exact(INT64_MAX) + exact(INT64_MIN), exact(int64_t(-1))), 0);
    EXPECT_EQ(compare(exact(int64_t(-3)) * exact(int64_t(0)), exact(uint64_t(0))), 0);
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
    const Exact square = exact(UINT64_MAX) * exact(UINT64_MAX);
    // 2^65 is added to both sides, as 2^64 twice, so the identity needs no subtraction.
    EXPECT_EQ(compare(square + two_to_64 + two_to_64, two_to_64 * two_to_64 + exact(uint64_t(1))), 0);
    EXPECT_LT(compare(exact(int64_t(-5)), exact(int64_t(-4))), 0);
    EXPECT_GT(compare(two_to_64, exact(UINT64_MAX)), 0);
}

// Values where the arithmetic has its edges: the int64 limits, 32-bit
// halves, products with and without a high half, the host's time units.
const int64_t kSignedEdges[] = {0,
                                1,
                                -1,
                                2,
                                -2,
                                3,
                                -7,
                                44100,
                                -90000,
                                1000000,
                                INT64_C(0xFFFFFFFF),
                                INT64_C(0x100000000),
                                -INT64_C(0x100000001),
                                INT64_C(1) << 62,
                                (INT64_C(1) << 62) + 1,
                                INT64_MAX / 2,
                                INT64_MAX - 1,
                                INT64_MAX,
                                INT64_MIN + 1,
                                INT64_MIN};
// Positive values only, since the reference holds for no others; zero and negative divisors have
// their own test.
const int64_t kPositiveDivisors[] = {1,
                                     2,
                                     3,
                                     7,
                                     90000,
                                     1000000,
                                     INT64_C(0xFFFFFFFF),
                                     INT64_C(0x100000000),
                                     INT64_C(0x100000001),
                                     (INT64_C(1) << 62) + 3,
                                     INT64_MAX - 1,
                                     INT64_MAX};

// 20 × 20 operand pairs, 12 divisors and 5 modes make 24,000 checks, with products from 0 up to
// 2^126.
TEST(MulDivSigned, EveryRoundingAtTheEdges)
{
    for (int64_t a : kSignedEdges)
        for (int64_t b : kSignedEdges)
            for (int64_t c : kPositiveDivisors)
                for (Rounding rounding : kRoundings)
                    check_signed(a, b, c, rounding);
}

// A value of `bits` random bits (1 to 63) with a random sign.
int64_t random_signed(std::mt19937_64 &random)
{
    // Picking the length first gives short operands a fair share; plain 64-bit random values would
    // nearly all be huge.
    const int bits = static_cast<int>(random() % 63) + 1;
    // The shift is 1 to 63, never the undefined 64, and the result is at most 2^63 - 1, so
    // negating it cannot overflow.
    const int64_t magnitude = static_cast<int64_t>(random() >> (64 - bits));
    return random() & 1 ? -magnitude : magnitude;
}

TEST(MulDivSigned, EveryRoundingOnRandomOperandsOfEveryLength)
{
    // The fixed seed gives the same operands in every run, so a failure can be repeated.
    std::mt19937_64 random(22);
    for (int i = 0; i < 20000; ++i) {
        const int64_t a = random_signed(random), b = random_signed(random);
        int64_t c = random_signed(random);
        // Cannot overflow, because random_signed never returns INT64_MIN.
        c = c < 0 ? -c : c;
        if (c == 0)
            c = 1;
        for (Rounding rounding : kRoundings)
            check_signed(a, b, c, rounding);
    }
}

TEST(MulDivSigned, DivisorsThatAreNotPositiveAreRefused)
{
    for (int64_t c : {int64_t(0), int64_t(-1), int64_t(-90000), INT64_MIN})
        for (Rounding rounding : kRoundings) {
            // Preset to a value other than the quotient 30, so that any write by a refused call
            // shows.
            int64_t q = 7;
            EXPECT_FALSE(mul_div_i64(6, 5, c, rounding, &q)) << c;
            EXPECT_EQ(q, 7);
        }
}

// Halves and thirds of both signs, in every mode, as plain arithmetic says.
TEST(MulDivSigned, TiesAndRemaindersOfBothSigns)
{
    struct Case {
        int64_t a, b, c;
        int64_t toward_zero, away_from_zero, down, up, nearest;
    };
    // 5 × 3 ÷ 6 is 2.5: toward zero and down give 2, the others 3. With -3 it is -2.5: toward zero
    // and up give -2, the others -3. Rows that divide evenly, such as -6 × -1 ÷ 3, must give the
    // same quotient in all modes.
    const Case cases[] = {
        {1, 1, 2, 0, 1, 0, 1, 1},
        {-1, 1, 2, 0, -1, -1, 0, -1},
        {5, 3, 6, 2, 3, 2, 3, 3},
        {5, -3, 6, -2, -3, -3, -2, -3},
        {1, 1, 3, 0, 1, 0, 1, 0},
        {-1, 1, 3, 0, -1, -1, 0, 0},
        {2, 1, 3, 0, 1, 0, 1, 1},
        {-2, 1, 3, 0, -1, -1, 0, -1},
        {-6, -1, 3, 2, 2, 2, 2, 2},
        {0, -5, 3, 0, 0, 0, 0, 0},
        {INT64_MAX, 1, 2, INT64_MAX / 2, INT64_MAX / 2 + 1, INT64_MAX / 2, INT64_MAX / 2 + 1,
         INT64_MAX / 2 + 1},
        {INT64_MIN, 1, 2, INT64_MIN / 2, INT64_MIN / 2, INT64_MIN / 2, INT64_MIN / 2, INT64_MIN / 2},
        {INT64_MIN + 1, 1, 2, INT64_MIN / 2 + 1, INT64_MIN / 2, INT64_MIN / 2, INT64_MIN / 2 + 1,
         INT64_MIN / 2},
    };
    for (const Case &c : cases) {
        // In the order of kRoundings, which the loop indexes in step with this array.
        const int64_t expected[] = {c.toward_zero, c.away_from_zero, c.down, c.up, c.nearest};
        for (size_t i = 0; i < 5; ++i) {
            int64_t q = 0;
            ASSERT_TRUE(mul_div_i64(c.a, c.b, c.c, kRoundings[i], &q));
            EXPECT_EQ(q, expected[i])
                << c.a << " * " << c.b << " / " << c.c << ", " << name_of(kRoundings[i]);
        }
    }
}

// A product far past 64 bits divided back exactly, and a quotient one past
// each limit, which no mode may round back inside.
TEST(MulDivSigned, LimitsOfTheQuotient)
{
    for (Rounding rounding : kRoundings) {
        SCOPED_TRACE(name_of(rounding));
        int64_t q = 0;
        // The product is close to 2^126, so it passes only if the full width is kept until the
        // division.
        EXPECT_TRUE(mul_div_i64(INT64_MAX, INT64_MAX, INT64_MAX, rounding, &q));
        EXPECT_EQ(q, INT64_MAX);
        EXPECT_TRUE(mul_div_i64(INT64_MIN, INT64_MAX, INT64_MAX, rounding, &q));
        EXPECT_EQ(q, INT64_MIN);
        EXPECT_TRUE(mul_div_i64(INT64_MIN, INT64_C(1) << 62, INT64_C(1) << 62, rounding, &q));
        EXPECT_EQ(q, INT64_MIN);
        EXPECT_FALSE(mul_div_i64(INT64_MIN, INT64_MIN, INT64_C(1) << 62, rounding, &q)) << "2^126 / 2^62";
        // The quotient is a little over 2^63 + 1, so even rounding down leaves it out of range.
        EXPECT_FALSE(mul_div_i64(INT64_MIN, INT64_MIN, INT64_MAX, rounding, &q)) << "2^126 / (2^63 - 1)";
        // The smallest overflow there is: 2^63 is one more than INT64_MAX, although -2^63 itself
        // fits.
        EXPECT_FALSE(mul_div_i64(INT64_MIN, -1, 1, rounding, &q)) << "2^63";
        EXPECT_FALSE(mul_div_i64(INT64_MAX, 2, 1, rounding, &q));
        EXPECT_FALSE(mul_div_i64(INT64_MIN, 2, 1, rounding, &q));
    }
}

const uint64_t kUnsignedEdges[] = {0,
                                   1,
                                   2,
                                   3,
                                   1000,
                                   44100,
                                   UINT64_C(0xFFFFFFFF),
                                   UINT64_C(0x100000000),
                                   UINT64_C(1) << 63,
                                   (UINT64_C(1) << 63) + 1,
                                   UINT64_MAX - 1,
                                   UINT64_MAX};
// With divisors of 2^63 and more, a remainder can itself pass 2^63, and twice that no longer fits
// 64 bits. This puts the tie decision of the nearest mode to the test.
const uint64_t kUnsignedDivisors[] = {1,
                                      2,
                                      3,
                                      1000000,
                                      UINT64_C(1) << 24,
                                      UINT64_C(0xFFFFFFFF),
                                      UINT64_C(0x100000000),
                                      UINT64_C(1) << 63,
                                      (UINT64_C(1) << 63) + 1,
                                      UINT64_MAX - 1,
                                      UINT64_MAX};

// 12 × 12 operand pairs, 11 divisors and 5 modes: 7,920 checks.
TEST(MulDivUnsigned, EveryRoundingAtTheEdges)
{
    for (uint64_t a : kUnsignedEdges)
        for (uint64_t b : kUnsignedEdges)
            for (uint64_t c : kUnsignedDivisors)
                for (Rounding rounding : kRoundings)
                    check_unsigned(a, b, c, rounding);
}

TEST(MulDivUnsigned, EveryRoundingOnRandomOperandsOfEveryLength)
{
    std::mt19937_64 random(23);
    for (int i = 0; i < 20000; ++i) {
        uint64_t operands[3];
        // The shift runs from 0 to 63, so operands use up to all 64 bits, one more than the signed
        // test can.
        for (uint64_t &v : operands)
            v = random() >> (random() % 64);
        // Long shifts often leave 0, which as a divisor is refused and would break the reference's
        // condition c > 0.
        if (operands[2] == 0)
            operands[2] = 1;
        for (Rounding rounding : kRoundings)
            check_unsigned(operands[0], operands[1], operands[2], rounding);
    }
}

TEST(MulDivUnsigned, ADivisorOfZeroIsRefused)
{
    for (Rounding rounding : kRoundings) {
        // As in the signed test, 7 is not the quotient of anything here and must survive the
        // refusal.
        uint64_t q = 7;
        EXPECT_FALSE(mul_div_u64(6, 5, 0, rounding, &q));
        EXPECT_EQ(q, 7u);
    }
}

}  // namespace
