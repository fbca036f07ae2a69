// The input-format registry, probing, and the calls that drive one open file.
#include <stdio.h>
#include <string.h>

#include "libavformat/avformat.h"
#include "registry_list.h"

namespace {

// Zeroed bytes after the probe data, for probes that look a little past the end.
const int probe_padding = 32;

AVInputFormat *first_format = nullptr;

// Frees the codec contexts but does not close their codecs, so a caller that opened one calls
// avcodec_close before closing the file.
void free_streams(AVFormatContext *s)
{
    for (unsigned int i = 0; i < s->nb_streams; i++) {
        AVStream *st = s->streams[i];
        if (!st)
            continue;
        av_free(st->codec);
        av_free(st->priv_data);
        av_free(st);
        s->streams[i] = nullptr;
    }
    s->nb_streams = 0;
}

// Everything of a context whose header was read or attempted: the format's
// close, streams, private data, the file and the context itself.
void release_context(AVFormatContext *s)
{
    // The format's close comes first because it may still use the streams, the private data and
    // the open file, all released below.
    if (s->iformat && s->iformat->read_close)
        s->iformat->read_close(s);
    free_streams(s);
    av_freep(&s->priv_data);
    url_fclose(&s->pb);
    av_free(s);
}

// Reads the first PROBE_BUF_SIZE bytes, rewinds, and asks the registered probes.
int probe_file(AVFormatContext *s, const char *filename, AVInputFormat **format)
{
    unsigned char *buffer = static_cast<unsigned char *>(av_mallocz(PROBE_BUF_SIZE + probe_padding));
    if (!buffer)
        return AVERROR_NOMEM;
    // A file shorter than the probe size is fine: the probes are told the real count and the rest
    // of the buffer stays zero.
    const int count = get_buffer(&s->pb, buffer, PROBE_BUF_SIZE);
    if (count < 0) {
        av_free(buffer);
        return count;
    }
    // Without the rewind, read_header would start after the probed bytes.
    const offset_t rewound = url_fseek(&s->pb, 0, SEEK_SET);
    if (rewound < 0) {
        av_free(buffer);
        return static_cast<int>(rewound);
    }
    AVProbeData probe = {filename, buffer, count};
    *format = av_probe_input_format(&probe, 1);
    av_free(buffer);
    return *format ? 0 : AVERROR_NOFMT;
}

}  // namespace

AV_EXPORT void av_register_input_format(AVInputFormat *format)
{
    if (!format)
        return;
    avruntime::append_once(first_format, format);
}

AV_EXPORT AVInputFormat *av_find_input_format(const char *short_name)
{
    if (!short_name)
        return nullptr;
    for (AVInputFormat *format = first_format; format; format = format->next) {
        if (format->name && strcmp(format->name, short_name) == 0)
            return format;
    }
    return nullptr;
}

AV_EXPORT AVInputFormat *av_iformat_next(AVInputFormat *format)
{
    return format ? format->next : first_format;
}

// Only a strictly higher score replaces the best, so a tie goes to the format earlier in the list
// and a score of 0 never wins. Scores of 50, 100 and 100 pick the second format.
AV_EXPORT AVInputFormat *av_probe_input_format2(AVProbeData *pd, int, int *score)
{
    AVInputFormat *best = nullptr;
    int best_score = 0;
    for (AVInputFormat *format = first_format; format; format = format->next) {
        if (!format->read_probe)
            continue;
        const int format_score = format->read_probe(pd);
        if (format_score > best_score) {
            best = format;
            best_score = format_score;
        }
    }
    if (score)
        *score = best_score;
    return best;
}

AV_EXPORT AVInputFormat *av_probe_input_format(AVProbeData *pd, int is_opened)
{
    return av_probe_input_format2(pd, is_opened, nullptr);
}

AV_EXPORT int av_open_input_file(AVFormatContext **ic_ptr, const char *filename, AVInputFormat *fmt,
                                 int, AVFormatParameters *ap)
{
    if (!ic_ptr)
        return AVERROR(EINVAL);
    *ic_ptr = nullptr;
    if (!filename)
        return AVERROR(EINVAL);
    AVFormatContext *s = static_cast<AVFormatContext *>(av_mallocz(sizeof(AVFormatContext)));
    if (!s)
        return AVERROR_NOMEM;
    snprintf(s->filename, sizeof s->filename, "%s", filename);

    int result = url_fopen(&s->pb, filename, URL_RDONLY);
    if (result < 0) {
        av_free(s);
        return result;
    }
    // A format named by the caller is taken as it is, without probing.
    if (!fmt) {
        result = probe_file(s, filename, &fmt);
        if (result < 0) {
            url_fclose(&s->pb);
            av_free(s);
            return result;
        }
    }
    s->iformat = fmt;
    if (fmt->priv_data_size > 0) {
        s->priv_data = av_mallocz(static_cast<unsigned int>(fmt->priv_data_size));
        if (!s->priv_data) {
            s->iformat = nullptr;  // read_close is only for a header that was attempted
            release_context(s);
            return AVERROR_NOMEM;
        }
    }
    // Gives read_header zeroed parameters when the caller passed none, so it never sees null. A
    // format without read_header opens successfully.
    AVFormatParameters no_parameters = {};
    result = fmt->read_header ? fmt->read_header(s, ap ? ap : &no_parameters) : 0;
    // iformat is set by now, so read_close runs after a failed header too and must cope with one
    // that was only partly read.
    if (result < 0) {
        release_context(s);
        return result;
    }
    *ic_ptr = s;
    return 0;
}

// Decodes nothing and leaves the streams as read_header set them; it only records the file size,
// with 0 for unknown.
AV_EXPORT int av_find_stream_info(AVFormatContext *ic)
{
    if (!ic)
        return AVERROR(EINVAL);
    URLContext *h = url_fileno(&ic->pb);
    const offset_t size = h ? url_filesize(h) : -1;
    ic->file_size = size < 0 ? 0 : size;
    return 0;
}

AV_EXPORT int av_read_frame(AVFormatContext *s, AVPacket *pkt)
{
    if (!s || !pkt)
        return AVERROR(EINVAL);
    // Initialised before the format sees it, so av_free_packet below finds defined fields even
    // when read_packet fails before filling any.
    av_init_packet(pkt);
    if (!s->iformat->read_packet)
        return AVERROR_NOTSUPP;
    const int result = s->iformat->read_packet(s, pkt);
    if (result < 0)
        av_free_packet(pkt);
    return result;
}

AV_EXPORT int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags)
{
    if (!s || !s->iformat->read_seek)
        return -1;
    return s->iformat->read_seek(s, stream_index, timestamp, flags);
}

AV_EXPORT void av_close_input_file(AVFormatContext *s)
{
    if (s)
        release_context(s);
}

AV_EXPORT AVStream *av_new_stream(AVFormatContext *s, int id)
{
    if (!s || s->nb_streams >= MAX_STREAMS)
        return nullptr;
    AVStream *st = static_cast<AVStream *>(av_mallocz(sizeof(AVStream)));
    AVCodecContext *codec = static_cast<AVCodecContext *>(av_mallocz(sizeof(AVCodecContext)));
    // Both allocations are checked together; av_free accepts null, so whichever one succeeded is
    // released.
    if (!st || !codec) {
        av_free(st);
        av_free(codec);
        return nullptr;
    }
    st->index = static_cast<int>(s->nb_streams);
    st->id = id;
    st->codec = codec;
    // Ticks of 1/90000 second until the format calls av_set_pts_info.
    st->time_base = AVRational{1, 90000};
    st->start_time = AV_NOPTS_VALUE;
    st->duration = AV_NOPTS_VALUE;
    // Added to the context only once complete, at the slot that equals its index. free_streams
    // owns it from here on.
    s->streams[s->nb_streams++] = st;
    return st;
}

// One tick lasts num/den seconds: 1 and 44100 make timestamps count samples at 44.1 kHz. The
// second argument is ignored.
AV_EXPORT void av_set_pts_info(AVStream *s, int, int num, int den)
{
    if (!s)
        return;
    s->time_base = AVRational{num, den};
}
