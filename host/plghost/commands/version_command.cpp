#include "version_command.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include <FLAC/format.h>

#include "ffmpeg_api.h"
#include "file_names.h"
#include "reports.h"

namespace {

// The base address of the library that holds `address`; null when none does.
const void *library_of(const void *address)
{
    Dl_info info;
    if (address && dladdr(address, &info) != 0)
        return info.dli_fbase;
    return nullptr;
}

}  // namespace

int run_version(const PluginLoader &loader, FILE *out)
{
    fprintf(out, "plghost %s\n", PLGHOST_VERSION);
    fprintf(out, "libFLAC %s\n", FLAC__VERSION_STRING);
    if (loader.plugins().empty()) {
        fprintf(out, "plug-ins: none loaded\n");
        return kExitSuccess;
    }
    fprintf(out, "plug-ins:\n");
    // A plug-in's records live in its library, so the library that holds a
    // record's address tells which plug-in registered it.
    for (const auto &plugin : loader.plugins()) {
        const void *library = library_of(dlsym(plugin->handle, "plugin_open"));
        fprintf(out, "  %s (%s)\n", base_name(plugin->path).c_str(), plugin->path);
        for (AVInputFormat *format = first_iformat; format; format = format->next) {
            if (library && library_of(format) == library)
                fprintf(out, "    input format  %-14s %s\n", format->name ? format->name : "",
                        format->long_name ? format->long_name : "");
        }
        for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
            if (library && library_of(codec) == library)
                fprintf(out, "    codec         %-14s %s %s\n", codec->name ? codec->name : "",
                        host_session::codec_type_text(codec->type).c_str(),
                        host_session::codec_id_text(codec_id_of(&codec->id)).c_str());
        }
    }
    return kExitSuccess;
}
