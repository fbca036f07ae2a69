// a * b / c with 128-bit intermediates: every product of two int64_t fits.
#include "libavutil/avutil.h"

AV_EXPORT int64_t av_rescale(int64_t a, int64_t b, int64_t c)
{
    if (c <= 0)
        return AV_NOPTS_VALUE;
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 quotient = product / c;
    const __int128 remainder = product % c;  // same sign as the product
    const __int128 magnitude = remainder < 0 ? -remainder : remainder;
    if (2 * magnitude >= c)
        quotient += product < 0 ? -1 : 1;
    if (quotient > INT64_MAX || quotient < INT64_MIN)
        return AV_NOPTS_VALUE;
    return static_cast<int64_t>(quotient);
}
