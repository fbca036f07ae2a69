/* Rescaling of 64-bit values by ratios, without intermediate overflow. */
#ifndef FFMPEG_MATHEMATICS_H
#define FFMPEG_MATHEMATICS_H

#include <stdint.h>

#include "rational.h"

enum AVRounding {
    AV_ROUND_ZERO = 0,     /* toward zero */
    AV_ROUND_INF = 1,      /* away from zero */
    AV_ROUND_DOWN = 2,     /* toward minus infinity */
    AV_ROUND_UP = 3,       /* toward plus infinity */
    AV_ROUND_NEAR_INF = 5, /* to nearest, halves away from zero */
};

/* a * b / c rounded to nearest, halves away from zero. */
int64_t av_rescale(int64_t a, int64_t b, int64_t c);
int64_t av_rescale_rnd(int64_t a, int64_t b, int64_t c, enum AVRounding rnd);
/* a from time base bq into time base cq, rounded to nearest. */
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq);

#endif
