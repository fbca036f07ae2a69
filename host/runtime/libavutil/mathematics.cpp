// Rescaling with 128-bit intermediates: a product of two int64_t always fits,
// so every quotient that fits int64_t is exact before rounding.
#include "ffmpeg_api.h"

namespace {

// q = p / c rounded as `rnd` says; c > 0.
__int128 divide(__int128 p, __int128 c, AVRounding rnd)
{
    __int128 q = p / c;
    const __int128 r = p % c;  // same sign as p
    if (r == 0)
        return q;
    const bool negative = p < 0;
    switch (rnd) {
    case AV_ROUND_ZERO: break;
    case AV_ROUND_INF: q += negative ? -1 : 1; break;
    case AV_ROUND_DOWN:
        if (negative)
            q -= 1;
        break;
    case AV_ROUND_UP:
        if (!negative)
            q += 1;
        break;
    default: {
        const __int128 magnitude = negative ? -r : r;
        if (2 * magnitude >= c)
            q += negative ? -1 : 1;
        break;
    }
    }
    return q;
}

}  // namespace

// c must be positive; a non-positive c, or a quotient outside int64_t, gives
// AV_NOPTS_VALUE.
int64_t av_rescale_rnd(int64_t a, int64_t b, int64_t c, enum AVRounding rnd)
{
    if (c <= 0)
        return AV_NOPTS_VALUE;
    const __int128 q = divide(static_cast<__int128>(a) * b, c, rnd);
    if (q > INT64_MAX || q < INT64_MIN)
        return AV_NOPTS_VALUE;
    return static_cast<int64_t>(q);
}

int64_t av_rescale(int64_t a, int64_t b, int64_t c)
{
    return av_rescale_rnd(a, b, c, AV_ROUND_NEAR_INF);
}

int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq)
{
    const int64_t b = bq.num * static_cast<int64_t>(cq.den);
    const int64_t c = cq.num * static_cast<int64_t>(bq.den);
    return av_rescale_rnd(a, b, c, AV_ROUND_NEAR_INF);
}
