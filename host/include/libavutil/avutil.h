// Host runtime: common types, rational numbers, error codes and memory helpers,
// offered under the names of the FFmpeg generation the plug-ins are built for
// (libavutil 49).
#ifndef HOST_LIBAVUTIL_AVUTIL_H
#define HOST_LIBAVUTIL_AVUTIL_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define AV_EXPORT __attribute__((visibility("default")))
#else
#define AV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t offset_t;

typedef struct AVRational {
    int num;
    int den;
} AVRational;

// Errors are negated errno values.
#define AVERROR(e) (-(e))
#define AVERROR_UNKNOWN AVERROR(EINVAL)
#define AVERROR_IO AVERROR(EIO)
#define AVERROR_INVALIDDATA AVERROR(EINVAL)
#define AVERROR_NOMEM AVERROR(ENOMEM)
#define AVERROR_NOFMT AVERROR(EILSEQ)
#define AVERROR_NOTSUPP AVERROR(ENOSYS)

#define AV_NOPTS_VALUE ((int64_t)UINT64_C(0x8000000000000000))
#define AV_TIME_BASE 1000000

AV_EXPORT void *av_malloc(unsigned int size);
AV_EXPORT void *av_mallocz(unsigned int size);
AV_EXPORT void av_free(void *ptr);
// Frees *ptr and sets it to null.
AV_EXPORT void av_freep(void *ptr);

// a * b / c rounded to the nearest integer (halves away from zero), computed
// exactly for any 64-bit operands. c must be positive; a quotient outside the
// int64_t range gives AV_NOPTS_VALUE.
AV_EXPORT int64_t av_rescale(int64_t a, int64_t b, int64_t c);

#ifdef __cplusplus
}
#endif

#endif
