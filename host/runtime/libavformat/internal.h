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

}  // namespace avformat_internal

#endif
