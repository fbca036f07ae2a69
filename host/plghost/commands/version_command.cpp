#include "version_command.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include <FLAC/format.h>

#include "exit_codes.h"
#include "ffmpeg_api.h"
#include "file_paths.h"
#include "host_session.h"
#include "run_words.h"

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

int run_version(const PluginLoader &loader, const Printer &printer)
{
    VersionFacts facts;
    facts.plghost = PLGHOST_VERSION;
    facts.flac = FLAC__VERSION_STRING;
    // A plug-in's records live in its library, so the library that holds a
    // record's address tells which plug-in registered it.
    for (const auto &plugin : loader.plugins()) {
        VersionFacts::Plugin &loaded = facts.plugins.emplace_back();
        loaded.name = base_name(plugin->path);
        loaded.path = plugin->path;
        const void *library = library_of(dlsym(plugin->handle, "plugin_open"));
        for (AVInputFormat *format = first_iformat; format; format = format->next) {
            if (library && library_of(format) == library)
                loaded.formats.push_back(
                    {format->name ? format->name : "", format->long_name ? format->long_name : "", ""});
        }
        for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
            if (library && library_of(codec) == library)
                loaded.codecs.push_back({codec->name ? codec->name : "",
                                         host_session::codec_type_text(codec->type),
                                         host_session::codec_id_text(codec_id_of(&codec->id))});
        }
    }
    for (const std::string &line : version_lines(facts))
        printer.result(line);
    return kExitSuccess;
}
