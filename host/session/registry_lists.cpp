// The registered input formats and codecs, and the texts their ids and types
// are shown by.
#include <stdio.h>

#include "ffmpeg_api.h"
#include "host_session.h"

namespace host_session {

std::vector<FormatEntry> registered_formats()
{
    std::vector<FormatEntry> formats;
    // A null name becomes "", since a std::string cannot be built from a null pointer.
    for (AVInputFormat *format = first_iformat; format; format = format->next)
        formats.push_back({format->name ? format->name : "", format->long_name ? format->long_name : ""});
    return formats;
}

std::string codec_id_text(uint32_t id)
{
    // Ten characters and the NUL fit in 16 bytes; id 0x1F gives "0x0000001F".
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(id));
    return text;
}

std::string codec_type_text(int codec_type)
{
    switch (codec_type) {
    case CODEC_TYPE_VIDEO: return "video";
    case CODEC_TYPE_AUDIO: return "audio";
    case CODEC_TYPE_DATA: return "data";
    // Any type without a case of its own still gets a text, so callers never see an empty one.
    default: return "unknown";
    }
}

std::vector<CodecEntry> registered_codecs()
{
    std::vector<CodecEntry> codecs;
    // Following `next` from the head keeps the list's own order, and an empty list gives an empty
    // vector.
    for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
        CodecEntry entry;
        entry.name = codec->name ? codec->name : "";
        entry.type = codec_type_text(codec->type);
        entry.id = codec_id_of(&codec->id);
        codecs.push_back(entry);
    }
    return codecs;
}

}  // namespace host_session
