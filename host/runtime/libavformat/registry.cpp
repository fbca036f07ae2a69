// Input-format registration and lookup, probing, extension matching, and the
// built-in registrations.
#include <string.h>

#include "../registry_list.h"
#include "internal.h"

AVInputFormat *first_iformat = nullptr;
AVOutputFormat *first_oformat = nullptr;

namespace {

// Extension tokens are compared by at most this many characters.
const size_t kTokenCapacity = 32;
const int kExtensionScore = 50;

bool equal_ignoring_case(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

}  // namespace

namespace avformat_internal {

int match_extension(const char *filename, const char *extensions)
{
    if (!filename)
        return 0;
    // The last '.' of the whole name, even when a '/' follows it.
    const char *dot = strrchr(filename, '.');
    if (!dot)
        return 0;
    const char *extension = dot + 1;
    const char *p = extensions;
    char token[kTokenCapacity];
    for (;;) {
        size_t length = 0;
        while (*p != '\0' && *p != ',' && length < kTokenCapacity - 1)
            token[length++] = *p++;
        token[length] = '\0';
        if (equal_ignoring_case(token, extension))
            return 1;
        if (*p == '\0')
            return 0;
        // Past the comma, or past the character that cut a long token.
        ++p;
    }
}

AVInputFormat *probe_input_format(AVProbeData *pd, int is_opened, int *score_max)
{
    AVInputFormat *best = nullptr;
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        const bool needs_no_file = (format->flags & AVFMT_NOFILE) != 0;
        if (needs_no_file == (is_opened != 0))
            continue;
        int score = 0;
        if (format->read_probe)
            score = format->read_probe(pd);
        else if (format->extensions && match_extension(pd->filename, format->extensions))
            score = kExtensionScore;
        // Strictly greater: on a tie the earlier registered format stays.
        if (score > *score_max) {
            *score_max = score;
            best = format;
        }
    }
    return best;
}

}  // namespace avformat_internal

int match_ext(const char *filename, const char *extensions)
{
    return avformat_internal::match_extension(filename, extensions);
}

void av_register_input_format(AVInputFormat *format)
{
    avruntime::append_record(first_iformat, format);
}

AVInputFormat *av_find_input_format(const char *short_name)
{
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        if (format->name && strcmp(format->name, short_name) == 0)
            return format;
    }
    return nullptr;
}

AVInputFormat *av_probe_input_format(AVProbeData *pd, int is_opened)
{
    int score = 0;
    return avformat_internal::probe_input_format(pd, is_opened, &score);
}

void av_register_all(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    avcodec_init();
    avcodec_register_all();
    // No demuxers or muxers of its own: plug-ins bring theirs.
    register_protocol(avformat_internal::file_protocol());
    register_protocol(avformat_internal::pipe_protocol());
}
