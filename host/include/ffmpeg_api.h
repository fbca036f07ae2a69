// The FFmpeg API for C++ code of the host side: the runtime, the loader,
// plghost, the tests, the fuzzers and the benchmarks include this instead of
// the headers themselves. Like the real ones, the headers in ffmpeg/ declare
// C functions without extern "C" and take their error codes' sign from
// <errno.h> without including it; both are supplied here.
#ifndef HOST_FFMPEG_API_H
#define HOST_FFMPEG_API_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

extern "C" {
#include "avformat.h"
}

static_assert(sizeof(enum CodecID) == sizeof(uint32_t), "a codec id is a 32-bit field");

// Plug-ins bring private codec ids above every CodecID enumerator, and in C++
// such a value is no value of the enumeration: loading it from a CodecID
// field is undefined (and trips the sanitizer's enum check). Codec-id fields
// are therefore read and written as the 32-bit numbers they hold.
inline uint32_t codec_id_of(const enum CodecID *field)
{
    uint32_t id;
    memcpy(&id, field, sizeof id);
    return id;
}

inline void set_codec_id(enum CodecID *field, uint32_t id)
{
    memcpy(field, &id, sizeof id);
}

// For the C functions that take a CodecID by value (avcodec_find_decoder,
// av_get_bits_per_sample): the argument travels as the 32-bit number it is,
// and the runtime reads its parameter back the same way.
inline enum CodecID codec_id_argument(uint32_t id)
{
    return static_cast<enum CodecID>(id);
}

#endif
