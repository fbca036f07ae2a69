// What the parts of libavformat share and do not export.
#ifndef HOST_RUNTIME_LIBAVFORMAT_INTERNAL_H
#define HOST_RUNTIME_LIBAVFORMAT_INTERNAL_H

#include "ffmpeg_api.h"

namespace avformat_internal {

// The protocols av_register_all registers.
URLProtocol *file_protocol();
URLProtocol *pipe_protocol();

// match_ext's matcher; the library calls it directly, so a match_ext defined
// by the program or a plug-in never takes its place here.
int match_extension(const char *filename, const char *extensions);

// av_probe_input_format with a score to beat: the format scoring highest
// above *score_max, which then holds its score; NULL when none does.
AVInputFormat *probe_input_format(AVProbeData *pd, int is_opened, int *score_max);

// Frees every packet av_find_stream_info kept.
void flush_packet_queue(AVFormatContext *s);

// One packet from the format with its timestamps and duration completed.
int read_frame_internal(AVFormatContext *s, AVPacket *pkt);

// Drops the kept packets and every stream's running timestamps, as a seek
// must.
void read_frame_flush(AVFormatContext *s);

// Timestamps come from the format and may sit anywhere in int64_t. The real
// library's arithmetic on them wraps around as the machine's does; these do
// the same without signed overflow.
inline int64_t wrapping_add(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline int64_t wrapping_sub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace avformat_internal

#endif
