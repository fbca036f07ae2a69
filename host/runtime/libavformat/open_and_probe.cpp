// Opening a media file: probing its format from the file's first bytes,
// reading the header into a format context and its streams, and closing it.
#include <stdio.h>
#include <string.h>

#include "internal.h"

namespace {

// Probe rounds read 2048, 4096, ... up to 1 MiB; a score must beat 25 in
// every round but the last.
const int kProbeSizeMin = 2048;
const int kProbeSizeMax = 1 << 20;

const char *format_context_name(void *ptr)
{
    const AVFormatContext *s = static_cast<const AVFormatContext *>(ptr);
    if (s->iformat)
        return s->iformat->name;
    return "NULL";
}

const AVClass format_context_class = {"AVFormatContext", format_context_name, nullptr};

void free_stream(AVStream *st)
{
    // The codec context goes without avcodec_close: a codec still open is
    // neither closed nor freed. AVStream.priv_data is never the library's.
    av_free(st->index_entries);
    if (st->codec)
        av_free(st->codec->extradata);
    av_free(st->codec);
    av_free(st);
}

// "%d" (with an optional width) somewhere in the name.
bool filename_has_number(const char *filename)
{
    for (const char *p = strchr(filename, '%'); p; p = strchr(p + 1, '%')) {
        const char *q = p + 1;
        while (*q >= '0' && *q <= '9')
            ++q;
        if (*q == 'd')
            return true;
    }
    return false;
}

}  // namespace

AVFormatContext *av_alloc_format_context(void)
{
    AVFormatContext *ic = static_cast<AVFormatContext *>(av_mallocz(sizeof(AVFormatContext)));
    if (!ic)
        return nullptr;
    ic->av_class = &format_context_class;
    ic->probesize = 32000;
    ic->max_analyze_duration = 3 * AV_TIME_BASE;
    return ic;
}

int av_open_input_stream(AVFormatContext **ic_ptr, ByteIOContext *pb, const char *filename,
                         AVInputFormat *fmt, AVFormatParameters *ap)
{
    AVFormatParameters default_ap;
    if (!ap) {
        ap = &default_ap;
        memset(ap, 0, sizeof default_ap);
    }
    AVFormatContext *ic = ap->prealloced_context ? *ic_ptr : av_alloc_format_context();
    int result = AVERROR_NOMEM;
    if (!ic)
        goto fail;
    ic->iformat = fmt;
    // A copy: from here on only ic->pb is kept up to date.
    if (pb)
        ic->pb = *pb;
    ic->duration = AV_NOPTS_VALUE;
    ic->start_time = AV_NOPTS_VALUE;
    snprintf(ic->filename, sizeof ic->filename, "%s", filename);
    if (fmt->priv_data_size > 0) {
        ic->priv_data = av_mallocz(static_cast<unsigned int>(fmt->priv_data_size));
        if (!ic->priv_data)
            goto fail;
    } else {
        ic->priv_data = nullptr;
    }
    result = fmt->read_header(ic, ap);
    if (result < 0)
        goto fail;
    if (pb && !ic->data_offset)
        ic->data_offset = url_ftell(&ic->pb);
    *ic_ptr = ic;
    return 0;

fail:
    // read_close is not called for a header that failed. The real library
    // leaves the streams read_header made to leak; they go with the context
    // here, so that leak checks point at the format's own allocations.
    if (ic) {
        av_freep(&ic->priv_data);
        for (unsigned int i = 0; i < ic->nb_streams; i++)
            free_stream(ic->streams[i]);
    }
    av_free(ic);
    *ic_ptr = nullptr;
    return result;
}

int av_open_input_file(AVFormatContext **ic_ptr, const char *filename, AVInputFormat *fmt, int buf_size,
                       AVFormatParameters *ap)
{
    ByteIOContext pb;
    bool file_opened = false;
    int result = 0;
    AVProbeData pd;
    pd.filename = filename ? filename : "";
    pd.buf = nullptr;
    pd.buf_size = 0;

    // Formats that need no file are offered the name alone.
    if (!fmt)
        fmt = av_probe_input_format(&pd, 0);
    if (!fmt || !(fmt->flags & AVFMT_NOFILE)) {
        result = url_fopen(&pb, filename, URL_RDONLY);
        if (result < 0)
            goto fail;
        file_opened = true;
        if (buf_size > 0)
            url_setbufsize(&pb, buf_size);
        for (int probe_size = kProbeSizeMin; probe_size <= kProbeSizeMax && !fmt; probe_size <<= 1) {
            int score = probe_size < kProbeSizeMax ? AVPROBE_SCORE_MAX / 4 : 0;
            unsigned char *buffer = static_cast<unsigned char *>(
                av_realloc(pd.buf, static_cast<unsigned int>(probe_size + AVPROBE_PADDING_SIZE)));
            if (!buffer) {
                result = AVERROR_NOMEM;
                goto fail;
            }
            pd.buf = buffer;
            // Always from the file's first byte: a short file gives the same
            // short buffer every round.
            pd.buf_size = get_buffer(&pb, pd.buf, probe_size);
            memset(pd.buf + pd.buf_size, 0, AVPROBE_PADDING_SIZE);
            if (url_fseek(&pb, 0, SEEK_SET) < 0) {
                url_fclose(&pb);
                if (url_fopen(&pb, filename, URL_RDONLY) < 0) {
                    file_opened = false;
                    result = AVERROR_IO;
                    goto fail;
                }
            }
            fmt = avformat_internal::probe_input_format(&pd, 1, &score);
        }
        av_freep(&pd.buf);
    }
    if (!fmt) {
        result = AVERROR_NOFMT;
        goto fail;
    }
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !filename_has_number(filename)) {
        result = AVERROR_NUMEXPECTED;
        goto fail;
    }
    result = av_open_input_stream(ic_ptr, file_opened ? &pb : nullptr, filename, fmt, ap);
    if (result)
        goto fail;
    return 0;

fail:
    av_freep(&pd.buf);
    // The stack copy shares its buffer and handle with the context's copy.
    if (file_opened)
        url_fclose(&pb);
    *ic_ptr = nullptr;
    return result;
}

AVStream *av_new_stream(AVFormatContext *s, int id)
{
    if (s->nb_streams >= MAX_STREAMS)
        return nullptr;
    AVStream *st = static_cast<AVStream *>(av_mallocz(sizeof(AVStream)));
    if (!st)
        return nullptr;
    st->codec = avcodec_alloc_context();
    if (!st->codec) {
        av_free(st);
        return nullptr;
    }
    // No default bit rate for a stream being decoded.
    if (s->iformat)
        st->codec->bit_rate = 0;
    st->index = static_cast<int>(s->nb_streams);
    st->id = id;
    st->start_time = AV_NOPTS_VALUE;
    st->duration = AV_NOPTS_VALUE;
    st->cur_dts = AV_NOPTS_VALUE;
    st->first_dts = AV_NOPTS_VALUE;
    av_set_pts_info(st, 33, 1, 90000);
    st->last_IP_pts = AV_NOPTS_VALUE;
    for (int i = 0; i < MAX_REORDER_DELAY + 1; i++)
        st->pts_buffer[i] = AV_NOPTS_VALUE;
    s->streams[s->nb_streams++] = st;
    return st;
}

void av_set_pts_info(AVStream *s, int pts_wrap_bits, int pts_num, int pts_den)
{
    s->pts_wrap_bits = pts_wrap_bits;
    s->time_base.num = pts_num;
    s->time_base.den = pts_den;
}

void av_close_input_file(AVFormatContext *s)
{
    AVInputFormat *format = s->iformat;
    if (format && format->read_close)
        format->read_close(s);
    for (unsigned int i = 0; i < s->nb_streams; i++)
        free_stream(s->streams[i]);
    avformat_internal::flush_packet_queue(s);
    if (format && !(format->flags & AVFMT_NOFILE))
        url_fclose(&s->pb);
    av_freep(&s->priv_data);
    av_free(s);
}
