// Opening, reading, seeking and closing a media file through its input
// format, and the streams and timestamps around it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

namespace {

// Probe rounds read 2048, 4096, ... up to 1 MiB; a score must beat 25 in
// every round but the last.
const int kProbeSizeMin = 2048;
const int kProbeSizeMax = 1 << 20;
// av_find_stream_info stops reading ahead after this many bytes.
const int kMaxReadSize = 5000000;

// Timestamps come from the format and may sit anywhere in int64_t. The real
// library's arithmetic on them wraps around as the machine's does; these do
// the same without signed overflow.
int64_t wrapping_add(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t wrapping_sub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// |value| of a wrapped difference, INT64_MIN staying as it is.
int64_t magnitude(int64_t value)
{
    return value < 0 ? wrapping_sub(0, value) : value;
}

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

bool has_codec_parameters(const AVCodecContext *enc)
{
    int value;
    switch (enc->codec_type) {
    case CODEC_TYPE_AUDIO:
        value = enc->sample_rate;
        break;
    case CODEC_TYPE_VIDEO:
        value = enc->width && enc->pix_fmt != PIX_FMT_NONE;
        break;
    default:
        value = 1;
        break;
    }
    return codec_id_of(&enc->codec_id) != CODEC_ID_NONE && value != 0;
}

// The samples a packet holds: the codec's fixed frame size, else what the
// codec id's sample size or the bit rate says; -1 when nothing tells.
int audio_frame_samples(const AVCodecContext *enc, int size)
{
    if (enc->frame_size > 1)
        return enc->frame_size;
    const int bits_per_sample = av_get_bits_per_sample(codec_id_argument(codec_id_of(&enc->codec_id)));
    if (bits_per_sample) {
        if (enc->channels == 0)
            return -1;
        return static_cast<int>((static_cast<int64_t>(size) * 8) / (bits_per_sample * enc->channels));
    }
    if (enc->bit_rate == 0)
        return -1;
    return static_cast<int>(static_cast<int64_t>(size) * 8 * enc->sample_rate / enc->bit_rate);
}

// A packet's duration as num / den seconds; both 0 when unknown.
void frame_duration(int *num, int *den, const AVStream *st, const AVPacket *pkt)
{
    *num = 0;
    *den = 0;
    const AVCodecContext *enc = st->codec;
    switch (enc->codec_type) {
    case CODEC_TYPE_VIDEO:
        if (st->time_base.num * 1000LL > st->time_base.den) {
            *num = st->time_base.num;
            *den = st->time_base.den;
        } else if (enc->time_base.num * 1000LL > enc->time_base.den) {
            *num = enc->time_base.num;
            *den = enc->time_base.den;
        }
        break;
    case CODEC_TYPE_AUDIO: {
        const int samples = audio_frame_samples(enc, pkt->size);
        if (samples < 0)
            break;
        *num = samples;
        *den = enc->sample_rate;
        break;
    }
    default:
        break;
    }
}

// The first timestamp a stream meets fixes its origin: the packets kept so
// far are moved onto it.
void update_initial_timestamps(AVFormatContext *s, int stream_index, int64_t dts)
{
    AVStream *st = s->streams[stream_index];
    if (st->first_dts != AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE)
        return;
    st->first_dts = wrapping_sub(dts, st->cur_dts);
    st->cur_dts = dts;
    for (AVPacketList *entry = s->packet_buffer; entry; entry = entry->next) {
        AVPacket &kept = entry->pkt;
        if (kept.stream_index != stream_index)
            continue;
        if (kept.pts != AV_NOPTS_VALUE && kept.pts == kept.dts)
            kept.pts = wrapping_add(kept.pts, st->first_dts);
        if (kept.dts != AV_NOPTS_VALUE)
            kept.dts = wrapping_add(kept.dts, st->first_dts);
        if (st->start_time == AV_NOPTS_VALUE && kept.pts != AV_NOPTS_VALUE)
            st->start_time = kept.pts;
    }
    if (st->start_time == AV_NOPTS_VALUE)
        st->start_time = dts;
}

// Fills what the format left unknown: the duration from the codec's
// parameters, pts and dts from the stream's running cur_dts.
void compute_packet_fields(AVFormatContext *s, AVStream *st, AVPacket *pkt)
{
    if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->dts > pkt->pts && st->pts_wrap_bits < 63)
        pkt->dts = wrapping_sub(pkt->dts, int64_t{1} << st->pts_wrap_bits);

    if (pkt->duration == 0) {
        int num, den;
        frame_duration(&num, &den, st, pkt);
        if (num && den)
            pkt->duration = static_cast<int>(
                av_rescale(1, num * static_cast<int64_t>(st->time_base.den), den * static_cast<int64_t>(st->time_base.num)));
    }

    const int delay = st->codec->has_b_frames;
    const bool presentation_delayed =
        pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->pts > pkt->dts;
    if (st->cur_dts == AV_NOPTS_VALUE)
        st->cur_dts = 0;

    if (delay <= 1) {
        if (presentation_delayed) {
            if (pkt->dts == AV_NOPTS_VALUE)
                pkt->dts = st->last_IP_pts;
            update_initial_timestamps(s, pkt->stream_index, pkt->dts);
            if (pkt->dts == AV_NOPTS_VALUE)
                pkt->dts = st->cur_dts;
            if (st->last_IP_duration == 0)
                st->last_IP_duration = pkt->duration;
            st->cur_dts = wrapping_add(pkt->dts, st->last_IP_duration);
            st->last_IP_duration = pkt->duration;
            st->last_IP_pts = pkt->pts;
        } else if (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE || pkt->duration) {
            if (pkt->pts != AV_NOPTS_VALUE && pkt->duration) {
                const int64_t old_diff = magnitude(wrapping_sub(wrapping_sub(st->cur_dts, pkt->duration), pkt->pts));
                const int64_t new_diff = magnitude(wrapping_sub(st->cur_dts, pkt->pts));
                if (old_diff < new_diff && old_diff < (pkt->duration >> 3))
                    pkt->pts = wrapping_add(pkt->pts, pkt->duration);
            }
            if (pkt->pts == AV_NOPTS_VALUE)
                pkt->pts = pkt->dts;
            update_initial_timestamps(s, pkt->stream_index, pkt->pts);
            if (pkt->pts == AV_NOPTS_VALUE)
                pkt->pts = st->cur_dts;
            pkt->dts = pkt->pts;
            st->cur_dts = wrapping_add(pkt->pts, pkt->duration);
        }
    }

    if (pkt->pts != AV_NOPTS_VALUE) {
        st->pts_buffer[0] = pkt->pts;
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = st->pts_buffer[0];
        if (pkt->dts > st->cur_dts)
            st->cur_dts = pkt->dts;
    }

    // Every audio packet is a key packet.
    if (st->codec->codec_type == CODEC_TYPE_AUDIO)
        pkt->flags |= PKT_FLAG_KEY;
}

// One packet from the format with its fields completed. No parser exists in
// this build, so every packet passes through as the format made it.
int read_frame_internal(AVFormatContext *s, AVPacket *pkt)
{
    const int result = av_read_packet(s, &s->cur_pkt);
    if (result < 0)
        return result;
    if (s->cur_pkt.stream_index < 0 || static_cast<unsigned int>(s->cur_pkt.stream_index) >= s->nb_streams) {
        av_log(s, AV_LOG_ERROR, "packet for stream %d, which does not exist\n", s->cur_pkt.stream_index);
        av_free_packet(&s->cur_pkt);
        return AVERROR_INVALIDDATA;
    }
    AVStream *st = s->streams[s->cur_pkt.stream_index];
    if (st->need_parsing && !st->parser)
        st->need_parsing = AVSTREAM_PARSE_NONE;
    *pkt = s->cur_pkt;
    compute_packet_fields(s, st, pkt);
    if (st->codec->debug & FF_DEBUG_PTS)
        av_log(s, AV_LOG_DEBUG, "av_read_frame: stream=%d, pts=%lld, dts=%lld, size=%d, flags=%d\n",
               pkt->stream_index, static_cast<long long>(pkt->pts), static_cast<long long>(pkt->dts), pkt->size,
               pkt->flags);
    return 0;
}

AVPacket *append_to_packet_buffer(AVFormatContext *s, const AVPacket *pkt)
{
    AVPacketList *entry = static_cast<AVPacketList *>(av_mallocz(sizeof(AVPacketList)));
    if (!entry)
        return nullptr;
    entry->pkt = *pkt;
    AVPacketList **link = &s->packet_buffer;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return &entry->pkt;
}

void read_frame_flush(AVFormatContext *s)
{
    avformat_internal::flush_packet_queue(s);
    s->cur_st = nullptr;
    s->cur_ptr = nullptr;
    s->cur_len = 0;
    for (unsigned int i = 0; i < s->nb_streams; i++) {
        AVStream *st = s->streams[i];
        st->last_IP_pts = AV_NOPTS_VALUE;
        st->cur_dts = AV_NOPTS_VALUE;
    }
}

// Opens the stream's decoder if needed and decodes one packet, for streams
// whose parameters the header did not give.
int try_decode_frame(AVStream *st, uint8_t *data, int size)
{
    if (!st->codec->codec) {
        AVCodec *codec = avcodec_find_decoder(codec_id_argument(codec_id_of(&st->codec->codec_id)));
        if (!codec)
            return -1;
        const int opened = avcodec_open(st->codec, codec);
        if (opened < 0)
            return opened;
    }
    if (has_codec_parameters(st->codec) || st->codec->codec_type != CODEC_TYPE_AUDIO)
        return 0;
    int data_size = FFMAX(size, AVCODEC_MAX_AUDIO_FRAME_SIZE);
    int16_t *samples = static_cast<int16_t *>(av_malloc(static_cast<unsigned int>(data_size)));
    if (!samples)
        return AVERROR_NOMEM;
    const int result = avcodec_decode_audio2(st->codec, samples, &data_size, data, size);
    av_free(samples);
    return result;
}

bool has_duration(const AVFormatContext *ic)
{
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        if (ic->streams[i]->duration != AV_NOPTS_VALUE)
            return true;
    }
    return false;
}

// The file's start and duration from its streams', and the bit rate from
// those and the file size.
void update_stream_timings(AVFormatContext *ic)
{
    int64_t start_time = INT64_MAX;
    int64_t end_time = INT64_MIN;
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        const AVStream *st = ic->streams[i];
        if (st->start_time == AV_NOPTS_VALUE)
            continue;
        const int64_t stream_start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        if (stream_start < start_time)
            start_time = stream_start;
        if (st->duration != AV_NOPTS_VALUE) {
            const int64_t stream_end =
                wrapping_add(stream_start, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
            if (stream_end > end_time)
                end_time = stream_end;
        }
    }
    if (start_time == INT64_MAX)
        return;
    ic->start_time = start_time;
    if (end_time == INT64_MIN)
        return;
    ic->duration = wrapping_sub(end_time, start_time);
    if (ic->file_size > 0 && ic->duration > 0) {
        const double bit_rate = static_cast<double>(ic->file_size) * 8.0 * AV_TIME_BASE / static_cast<double>(ic->duration);
        if (bit_rate < 2147483647.0)
            ic->bit_rate = static_cast<int>(bit_rate);
    }
}

void fill_all_stream_timings(AVFormatContext *ic)
{
    update_stream_timings(ic);
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        if (st->start_time != AV_NOPTS_VALUE)
            continue;
        if (ic->start_time != AV_NOPTS_VALUE)
            st->start_time = av_rescale_q(ic->start_time, AV_TIME_BASE_Q, st->time_base);
        if (ic->duration != AV_NOPTS_VALUE)
            st->duration = av_rescale_q(ic->duration, AV_TIME_BASE_Q, st->time_base);
    }
}

// A bit rate the header set is kept; durations are guessed from it and the
// file size only when the header gave none.
void estimate_timings_from_bit_rate(AVFormatContext *ic)
{
    if (ic->bit_rate == 0) {
        int bit_rate = 0;
        for (unsigned int i = 0; i < ic->nb_streams; i++)
            bit_rate += ic->streams[i]->codec->bit_rate;
        ic->bit_rate = bit_rate;
    }
    if (ic->duration != AV_NOPTS_VALUE || ic->bit_rate == 0 || ic->file_size <= 0)
        return;
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        const int64_t duration =
            av_rescale(8 * ic->file_size, st->time_base.den, ic->bit_rate * static_cast<int64_t>(st->time_base.num));
        if (st->duration == AV_NOPTS_VALUE)
            st->duration = duration;
    }
}

void estimate_timings(AVFormatContext *ic)
{
    if (ic->iformat->flags & AVFMT_NOFILE) {
        ic->file_size = 0;
    } else {
        const int64_t file_size = url_fsize(&ic->pb);
        ic->file_size = file_size < 0 ? 0 : file_size;
    }
    // MPEG program and transport streams would be timed from their first
    // and last timestamps; this build has no such demuxer.
    if (has_duration(ic))
        fill_all_stream_timings(ic);
    else
        estimate_timings_from_bit_rate(ic);
    update_stream_timings(ic);
}

int seek_frame_byte(AVFormatContext *s, int64_t pos)
{
    const int64_t pos_min = s->data_offset;
    const int64_t pos_max = url_fsize(&s->pb) - 1;
    if (pos < pos_min)
        pos = pos_min;
    else if (pos > pos_max)
        pos = pos_max;
    url_fseek(&s->pb, pos, SEEK_SET);
    return 0;
}

// Without an index, reads from the file's first byte through the format
// until a key packet of the stream lies past the target, then gives up:
// the file stays wherever the reading stopped.
int seek_frame_generic(AVFormatContext *s, int stream_index, int64_t timestamp)
{
    url_fseek(&s->pb, 0, SEEK_SET);
    for (;;) {
        AVPacket pkt;
        if (av_read_frame(s, &pkt) < 0)
            break;
        av_free_packet(&pkt);
        if (pkt.stream_index == stream_index && (pkt.flags & PKT_FLAG_KEY) && pkt.dts > timestamp)
            break;
    }
    return -1;
}

}  // namespace

namespace avformat_internal {

void flush_packet_queue(AVFormatContext *s)
{
    while (AVPacketList *entry = s->packet_buffer) {
        s->packet_buffer = entry->next;
        av_free_packet(&entry->pkt);
        av_free(entry);
    }
}

}  // namespace avformat_internal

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

int av_open_input_stream(AVFormatContext **ic_ptr, ByteIOContext *pb, const char *filename, AVInputFormat *fmt,
                         AVFormatParameters *ap)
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
            unsigned char *buffer =
                static_cast<unsigned char *>(av_realloc(pd.buf, static_cast<unsigned int>(probe_size + AVPROBE_PADDING_SIZE)));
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

int av_find_stream_info(AVFormatContext *ic)
{
    int64_t analyzed_duration[MAX_STREAMS] = {};
    int timed_packets[MAX_STREAMS] = {};
    int count = 0;
    int read_size = 0;
    int result;
    for (;;) {
        unsigned int i;
        for (i = 0; i < ic->nb_streams; i++) {
            const AVStream *st = ic->streams[i];
            if (!has_codec_parameters(st->codec) || st->first_dts == AV_NOPTS_VALUE)
                break;
        }
        // Every stream is described and timed; a format without a header
        // may still add streams, so it is read on.
        if (i == ic->nb_streams && !(ic->ctx_flags & AVFMTCTX_NOHEADER)) {
            result = count;
            break;
        }
        if (read_size >= kMaxReadSize) {
            result = count;
            break;
        }
        AVPacket read;
        result = read_frame_internal(ic, &read);
        if (result < 0) {
            result = -1;
            for (i = 0; i < ic->nb_streams; i++) {
                if (has_codec_parameters(ic->streams[i]->codec))
                    result = 0;
                else
                    av_log(ic, AV_LOG_INFO, "Could not find codec parameters of stream %u\n", i);
            }
            break;
        }
        AVPacket *pkt = append_to_packet_buffer(ic, &read);
        if (!pkt || av_dup_packet(pkt) < 0)
            return AVERROR_NOMEM;
        read_size += pkt->size;
        AVStream *st = ic->streams[pkt->stream_index];
        // Durations count from the third packet that has one.
        if (timed_packets[st->index] > 1)
            analyzed_duration[st->index] += pkt->duration;
        if (pkt->duration != 0)
            timed_packets[st->index]++;
        if (!has_codec_parameters(st->codec))
            try_decode_frame(st, pkt->data, pkt->size);
        if (av_rescale_q(analyzed_duration[st->index], st->time_base, AV_TIME_BASE_Q) >= ic->max_analyze_duration)
            break;
        count++;
    }

    // Codecs opened here, and those the caller had open, are closed.
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        if (st->codec->codec)
            avcodec_close(st->codec);
    }
    for (unsigned int i = 0; i < ic->nb_streams; i++) {
        AVCodecContext *enc = ic->streams[i]->codec;
        if (enc->codec_type == CODEC_TYPE_AUDIO && !enc->bits_per_sample)
            enc->bits_per_sample = av_get_bits_per_sample(codec_id_argument(codec_id_of(&enc->codec_id)));
    }
    estimate_timings(ic);
    return result;
}

int av_read_packet(AVFormatContext *s, AVPacket *pkt)
{
    av_init_packet(pkt);
    return s->iformat->read_packet(s, pkt);
}

int av_read_frame(AVFormatContext *s, AVPacket *pkt)
{
    // AVFMT_FLAG_GENPTS is not honoured: its look-ahead only changes
    // anything for streams with delayed pictures.
    if (AVPacketList *entry = s->packet_buffer) {
        *pkt = entry->pkt;
        s->packet_buffer = entry->next;
        av_free(entry);
        return 0;
    }
    return read_frame_internal(s, pkt);
}

int av_find_default_stream_index(AVFormatContext *s)
{
    if (s->nb_streams == 0)
        return -1;
    for (unsigned int i = 0; i < s->nb_streams; i++) {
        if (s->streams[i]->codec->codec_type == CODEC_TYPE_VIDEO)
            return static_cast<int>(i);
    }
    return 0;
}

void av_update_cur_dts(AVFormatContext *s, AVStream *ref_st, int64_t timestamp)
{
    for (unsigned int i = 0; i < s->nb_streams; i++) {
        AVStream *st = s->streams[i];
        st->cur_dts = av_rescale(timestamp, st->time_base.den * static_cast<int64_t>(ref_st->time_base.num),
                                 st->time_base.num * static_cast<int64_t>(ref_st->time_base.den));
    }
}

// Finds the frame of the target by asking read_timestamp: at the data's
// start, then backwards from the file's end in growing windows, forwards
// from the last frame found, then by interpolation and bisection; the found
// frame is asked about twice more. Answers that contradict one another end
// the search with -1.
int av_seek_frame_binary(AVFormatContext *s, int stream_index, int64_t target_ts, int flags)
{
    if (stream_index < 0)
        return -1;
    AVInputFormat *format = s->iformat;
    AVStream *st = s->streams[stream_index];
    av_log(s, AV_LOG_DEBUG, "read_seek: %d %lld\n", stream_index, static_cast<long long>(target_ts));

    int64_t pos_min = s->data_offset;
    int64_t ts_min = format->read_timestamp(s, stream_index, &pos_min, INT64_MAX);
    if (ts_min == AV_NOPTS_VALUE)
        return -1;

    const int64_t file_size = url_fsize(&s->pb);
    int64_t pos_max = file_size - 1;
    int64_t ts_max;
    int64_t step = 1024;
    do {
        pos_max -= step;
        ts_max = format->read_timestamp(s, stream_index, &pos_max, pos_max + step);
        step += step;
    } while (ts_max == AV_NOPTS_VALUE && pos_max >= step);
    if (ts_max == AV_NOPTS_VALUE)
        return -1;
    for (;;) {
        int64_t next_pos = pos_max + 1;
        const int64_t next_ts = format->read_timestamp(s, stream_index, &next_pos, INT64_MAX);
        if (next_ts == AV_NOPTS_VALUE)
            break;
        ts_max = next_ts;
        pos_max = next_pos;
        if (next_pos >= file_size)
            break;
    }
    int64_t pos_limit = pos_max;

    if (ts_min > ts_max)
        return -1;
    if (ts_min == ts_max)
        pos_limit = pos_min;

    int no_change = 0;
    while (pos_min < pos_limit) {
        if (pos_limit > pos_max)
            return -1;
        int64_t pos;
        if (no_change == 0) {
            const int64_t keyframe_distance = pos_max - pos_limit;
            pos = av_rescale(target_ts - ts_min, pos_max - pos_min, ts_max - ts_min) + pos_min - keyframe_distance;
        } else if (no_change == 1) {
            pos = (pos_min + pos_limit) >> 1;
        } else {
            pos = pos_min;
        }
        if (pos <= pos_min)
            pos = pos_min + 1;
        else if (pos > pos_limit)
            pos = pos_limit;
        const int64_t start_pos = pos;
        const int64_t ts = format->read_timestamp(s, stream_index, &pos, INT64_MAX);
        if (pos == pos_max)
            no_change++;
        else
            no_change = 0;
        if (ts == AV_NOPTS_VALUE) {
            av_log(s, AV_LOG_ERROR, "read_timestamp() failed in the middle\n");
            return -1;
        }
        if (target_ts <= ts) {
            pos_limit = start_pos - 1;
            pos_max = pos;
            ts_max = ts;
        }
        if (target_ts >= ts) {
            pos_min = pos;
            ts_min = ts;
        }
    }

    const int64_t pos = (flags & AVSEEK_FLAG_BACKWARD) ? pos_min : pos_max;
    const int64_t ts = (flags & AVSEEK_FLAG_BACKWARD) ? ts_min : ts_max;
    int64_t check_pos = pos;
    const int64_t check_min = format->read_timestamp(s, stream_index, &check_pos, INT64_MAX);
    check_pos++;
    const int64_t check_max = format->read_timestamp(s, stream_index, &check_pos, INT64_MAX);
    av_log(s, AV_LOG_DEBUG, "pos=0x%llx %lld<=%lld<=%lld\n", static_cast<unsigned long long>(pos),
           static_cast<long long>(check_min), static_cast<long long>(target_ts), static_cast<long long>(check_max));

    url_fseek(&s->pb, pos, SEEK_SET);
    av_update_cur_dts(s, st, ts);
    return 0;
}

int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags)
{
    read_frame_flush(s);
    if (flags & AVSEEK_FLAG_BYTE)
        return seek_frame_byte(s, timestamp);
    if (stream_index < 0) {
        stream_index = av_find_default_stream_index(s);
        if (stream_index < 0)
            return -1;
        const AVStream *st = s->streams[stream_index];
        timestamp = av_rescale(timestamp, st->time_base.den, AV_TIME_BASE * static_cast<int64_t>(st->time_base.num));
    }
    // The real library reads past the stream table here; no such stream is
    // refused instead.
    if (static_cast<unsigned int>(stream_index) >= s->nb_streams)
        return -1;
    if (s->iformat->read_seek && s->iformat->read_seek(s, stream_index, timestamp, flags) >= 0)
        return 0;
    if (s->iformat->read_timestamp)
        return av_seek_frame_binary(s, stream_index, timestamp, flags);
    return seek_frame_generic(s, stream_index, timestamp);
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
