/* Small helpers every part of the libraries shares. Installed flat with the
 * other headers, which include one another by bare file name. */
#ifndef FFMPEG_COMMON_H
#define FFMPEG_COMMON_H

#include <inttypes.h>

#include "mem.h"

#define MKTAG(a, b, c, d) ((a) | ((b) << 8) | ((c) << 16) | ((d) << 24))
#define MKBETAG(a, b, c, d) ((d) | ((c) << 8) | ((b) << 16) | ((a) << 24))

#define FFABS(a) ((a) >= 0 ? (a) : (-(a)))
#define FFMAX(a, b) ((a) > (b) ? (a) : (b))
#define FFMIN(a, b) ((a) > (b) ? (b) : (a))

#ifndef INT64_C
#define INT64_C(c) (c##LL)
#define UINT64_C(c) (c##ULL)
#endif

static inline int av_clip(int a, int amin, int amax)
{
    if (a < amin)
        return amin;
    if (a > amax)
        return amax;
    return a;
}

static inline uint8_t av_clip_uint8(int a)
{
    if (a & (~255))
        return (uint8_t)((-a) >> 31);
    return (uint8_t)a;
}

static inline int16_t av_clip_int16(int a)
{
    if ((a + 32768) & ~65535)
        return (int16_t)((a >> 31) ^ 32767);
    return (int16_t)a;
}

#endif
