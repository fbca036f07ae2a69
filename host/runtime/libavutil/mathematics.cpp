// Rescaling through the exact multiply-and-divide: a product of two int64_t
// never overflows on the way, so every quotient that fits int64_t is exact
// before rounding, on 32-bit machines as on 64-bit ones.
#include "ffmpeg_api.h"
#include "mul_div.h"

namespace {

// Rounding modes outside the enumeration round to nearest, as
// AV_ROUND_NEAR_INF does.
portable::Rounding rounding_of(AVRounding rnd)
{
    switch (rnd) {
    case AV_ROUND_ZERO: return portable::Rounding::toward_zero;
    case AV_ROUND_INF: return portable::Rounding::away_from_zero;
    case AV_ROUND_DOWN: return portable::Rounding::down;
    case AV_ROUND_UP: return portable::Rounding::up;
    default: return portable::Rounding::nearest;
    }
}

}  // namespace

// c must be positive; a non-positive c, or a quotient outside int64_t, gives
// AV_NOPTS_VALUE.
int64_t av_rescale_rnd(int64_t a, int64_t b, int64_t c, enum AVRounding rnd)
{
    int64_t q;
    if (!portable::mul_div_i64(a, b, c, rounding_of(rnd), &q))
        return AV_NOPTS_VALUE;
    return q;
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
