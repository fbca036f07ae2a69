// a × b ÷ c on 64-bit values, exact on every machine: the product is kept
// as two 64-bit halves, so no 128-bit integer type is needed. The header is
// all there is, so the plug-in, the runtime libraries and the host's tools
// each compile their own copy and none links another for it.
#ifndef PORTABLE_MUL_DIV_H
#define PORTABLE_MUL_DIV_H

#include <stdint.h>

namespace portable {

// Where a quotient that is not whole goes.
enum class Rounding {
    toward_zero,
    away_from_zero,
    down,     // toward minus infinity
    up,       // toward plus infinity
    nearest,  // to the nearest, halves away from zero
};

namespace mul_div_detail {

struct Product {
    uint64_t high, low;
};

// The 128-bit product from four 32-bit partial products.
inline Product multiply(uint64_t a, uint64_t b)
{
    const uint64_t mask = 0xFFFFFFFFu;
    const uint64_t a_low = a & mask, a_high = a >> 32, b_low = b & mask, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low, high_low = a_high * b_low, low_high = a_low * b_high;
    // Three terms below 2^32 each: the middle column cannot overflow.
    const uint64_t middle = (low_low >> 32) + (high_low & mask) + (low_high & mask);
    return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & mask)};
}

// n ÷ c for c > 0, when the quotient fits 64 bits (the high half is below
// c). A product with a high half is divided a bit at a time.
inline bool divide(Product n, uint64_t c, uint64_t *quotient, uint64_t *remainder)
{
    if (n.high >= c)
        return false;
    if (n.high == 0) {
        *quotient = n.low / c;
        *remainder = n.low % c;
        return true;
    }
    uint64_t rest = n.high, q = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // rest < c before the shift, so 2 × rest + 1 < 2c: one subtraction
        // is enough, and a bit shifted out is the 2^64 it wraps around.
        const bool carried = (rest >> 63) != 0;
        rest = (rest << 1) | ((n.low >> bit) & 1);
        q <<= 1;
        if (carried || rest >= c) {
            rest -= c;
            q |= 1;
        }
    }
    *quotient = q;
    *remainder = rest;
    return true;
}

// |a × b| ÷ c rounded for a product of the given sign; false when the
// rounded magnitude exceeds 64 bits.
inline bool rounded_magnitude(uint64_t a, uint64_t b, uint64_t c, bool negative, Rounding rounding,
                              uint64_t *magnitude)
{
    uint64_t q, r;
    if (!divide(multiply(a, b), c, &q, &r))
        return false;
    bool away = false;
    if (r != 0) {
        switch (rounding) {
        case Rounding::toward_zero: break;
        case Rounding::away_from_zero: away = true; break;
        case Rounding::down: away = negative; break;
        case Rounding::up: away = !negative; break;
        case Rounding::nearest: away = r >= c - r; break;
        }
    }
    if (away) {
        if (q == UINT64_MAX)
            return false;
        ++q;
    }
    *magnitude = q;
    return true;
}

// |v| as unsigned, INT64_MIN included.
inline uint64_t magnitude_of(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace mul_div_detail

// a × b ÷ c, rounded as `rounding` says, into *result. False, with *result
// untouched, when c is 0 or the rounded quotient exceeds 64 bits.
inline bool mul_div_u64(uint64_t a, uint64_t b, uint64_t c, Rounding rounding, uint64_t *result)
{
    return c != 0 && mul_div_detail::rounded_magnitude(a, b, c, false, rounding, result);
}

// a × b ÷ c for signed a and b, rounded as `rounding` says, into *result.
// False, with *result untouched, when c is not positive or the rounded
// quotient lies outside int64_t.
inline bool mul_div_i64(int64_t a, int64_t b, int64_t c, Rounding rounding, int64_t *result)
{
    if (c <= 0)
        return false;
    const bool negative = (a < 0) != (b < 0);
    uint64_t magnitude;
    if (!mul_div_detail::rounded_magnitude(mul_div_detail::magnitude_of(a), mul_div_detail::magnitude_of(b),
                                           static_cast<uint64_t>(c), negative, rounding, &magnitude))
        return false;
    const uint64_t most = static_cast<uint64_t>(INT64_MAX);
    if (magnitude > (negative ? most + 1 : most))
        return false;
    if (!negative)
        *result = static_cast<int64_t>(magnitude);
    else
        *result = magnitude == most + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace portable

#endif
