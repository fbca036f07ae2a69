// The plug-in's entry point: hands the host its close function and registers
// the input format, then the codec.
#include "flac_plugin.h"

namespace {

// Nothing to release: the records stay registered for the life of the process.
int flac_decore_plugin_close(plugin_info_s *)
{
    return 0;
}

}  // namespace

extern "C" int32_t plugin_open(plugin_info_s *info)
{
    info->close = flac_decore_plugin_close;
    av_register_input_format(&flac_stream_decore_format);
    register_avcodec(&flac_audio_decoder);
    return 0;
}
