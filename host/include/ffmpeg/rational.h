/* Rational numbers, passed by value. */
#ifndef FFMPEG_RATIONAL_H
#define FFMPEG_RATIONAL_H

#include <stdint.h>

typedef struct AVRational {
    int num;
    int den;
} AVRational;

/* -1, 0 or 1 as a is less than, equal to or greater than b. */
static inline int av_cmp_q(AVRational a, AVRational b)
{
    const int64_t tmp = a.num * (int64_t)b.den - b.num * (int64_t)a.den;
    if (tmp)
        return (int)((tmp >> 63) | 1);
    return 0;
}

static inline double av_q2d(AVRational a)
{
    return a.num / (double)a.den;
}

#endif
