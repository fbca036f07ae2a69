// What the plug-in's source files share: the exported descriptor records and
// extension matcher, the private codec id, and the input format's per-file record.
#ifndef FLACDEC_PLUGIN_FLAC_PLUGIN_H
#define FLACDEC_PLUGIN_FLAC_PLUGIN_H

#include <stdint.h>

#include "flacIO.h"
#include "flac_host_api.h"
#include "plugin_info.h"

class flac_decore;

// The plug-in's private codec id, outside the host's own ids; the header
// reader puts it on the stream, and it ties the stream to flac_audio_decoder.
// A 32-bit number, not a CodecID: it lies above the enumeration's values.
constexpr uint32_t CODEC_ID_FLAC_DECORE = 0xA0464C44u;

// One open file: the only owners of its decoder and byte source. The header
// reader leaves both null when it fails.
struct flac_format_priv_s {
    flac_decore *decore;
    flac_io *io;
    int32_t first_packet;
    // 0, or the answer of every packet read after a failed seek until a
    // seek succeeds.
    int32_t seek_failed;
    // Bytes at the end of the decoder's PCM buffer not handed out yet: a
    // decode step larger than a host's audio buffer leaves in several
    // packets, and a seek leaves the frame holding its target there.
    int32_t pcm_left;
    // Sample number of the first sample of the next packet.
    uint64_t next_sample;
};

extern "C" {
FLACDEC_EXPORT extern AVInputFormat flac_stream_decore_format;
FLACDEC_EXPORT extern AVCodec flac_audio_decoder;

FLACDEC_EXPORT int32_t plugin_open(plugin_info_s *info);
// 1 when the extension after the last '.' of `filename` is one of the
// comma-separated `extensions` (ASCII case-blind), else 0. Exported for other
// callers only: the probe uses its own copy, since a host's libavformat
// exports a match_ext too and would win the symbol lookup.
FLACDEC_EXPORT int32_t match_ext(const char *filename, const char *extensions);
}

#endif
