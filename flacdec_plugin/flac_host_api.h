// The host's FFmpeg API as the plug-in's sources see it. The host's headers
// (ours or a real installation's, found by bare name) have no extern "C" and
// take their error codes' sign from <errno.h> without including it, so both
// are supplied here; plug-in sources include only this for FFmpeg.
#ifndef FLACDEC_PLUGIN_FLAC_HOST_API_H
#define FLACDEC_PLUGIN_FLAC_HOST_API_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

extern "C" {
#include "avformat.h"
}

static_assert(sizeof(enum CodecID) == sizeof(uint32_t), "a codec id is a 32-bit field");

// A private codec id lies above every enumerator of the real CodecID, so in
// C++ no value of that type may hold it. The plug-in therefore writes
// codec-id fields as the 32-bit numbers they are, and never reads one back.
inline void flac_set_codec_id(enum CodecID *field, uint32_t id)
{
    memcpy(field, &id, sizeof id);
}

// The one place a private id becomes a CodecID: the static codec record's
// initialiser, which must stay a constant so that loading the library runs
// no code. GCC and Clang keep an enumeration without a fixed type in its
// 4-byte unsigned underlying type (no -fstrict-enums), so the record holds
// the id's 32 bits; nothing in the plug-in reads the field back as a CodecID.
constexpr enum CodecID flac_codec_id_constant(uint32_t id)
{
    return static_cast<enum CodecID>(id);
}

#endif
