// The plug-in's registration, done once for the whole test process:
// plugin_open appends the records to the host's lists, and a second call
// would link them in twice.
#ifndef TESTS_PLUGIN_PLUGIN_REGISTRATION_H
#define TESTS_PLUGIN_PLUGIN_REGISTRATION_H

#include <stdint.h>

#include "ffmpeg_api.h"
#include "flac_plugin.h"
#include "plugin_info.h"

namespace plugin_test {

struct PluginRegistration {
    // The record handed to plugin_open; path and handle hold marker values
    // the plug-in must leave alone.
    plugin_info_s info;
    int32_t open_result;
    // Registered just before plugin_open, so the plug-in's records must come
    // after them in the host's lists.
    AVInputFormat *format_before;
    AVCodec *codec_before;
};

inline void *const kHandleMarker = reinterpret_cast<void *>(uintptr_t{0x5eed});

inline int refuse_every_probe(AVProbeData *)
{
    return 0;
}

inline const PluginRegistration &plugin_registration()
{
    static AVInputFormat format_before = [] {
        AVInputFormat format{};
        format.name = "registered_before_plugin";
        format.long_name = "a format the host had before the plug-in";
        format.read_probe = refuse_every_probe;
        return format;
    }();
    static AVCodec codec_before = [] {
        AVCodec codec{};
        codec.name = "registered_before_plugin";
        codec.type = CODEC_TYPE_AUDIO;
        return codec;
    }();
    static const PluginRegistration registration = [] {
        PluginRegistration r{};
        r.info.path = "marker path";
        r.info.handle = kHandleMarker;
        r.format_before = &format_before;
        r.codec_before = &codec_before;
        av_register_input_format(&format_before);
        register_avcodec(&codec_before);
        r.open_result = plugin_open(&r.info);
        return r;
    }();
    return registration;
}

}  // namespace plugin_test

#endif
