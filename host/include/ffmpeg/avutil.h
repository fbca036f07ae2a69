/* libavutil 49: common types, rational numbers, rescaling, memory, logging. */
#ifndef FFMPEG_AVUTIL_H
#define FFMPEG_AVUTIL_H

#define AV_STRINGIFY(s) AV_TOSTRING(s)
#define AV_TOSTRING(s) #s

#define LIBAVUTIL_VERSION_INT ((49 << 16) + (5 << 8) + 0)
#define LIBAVUTIL_VERSION 49.5.0
#define LIBAVUTIL_BUILD LIBAVUTIL_VERSION_INT
#define LIBAVUTIL_IDENT "Lavu" AV_STRINGIFY(LIBAVUTIL_VERSION)

#include "common.h"
#include "log.h"
#include "mathematics.h"
#include "rational.h"

/* Only the values a demuxer or an audio host meets; every pixel format id
 * keeps its place, and -1 makes the type signed. */
enum PixelFormat {
    PIX_FMT_NONE = -1,
    PIX_FMT_YUV420P = 0,
};

#endif
