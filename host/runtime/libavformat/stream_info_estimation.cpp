// av_find_stream_info: reading ahead until every stream's codec parameters
// and first timestamp are known, then estimating the file's start, duration
// and bit rate.
#include "internal.h"

namespace {

// av_find_stream_info stops reading ahead after this many bytes.
const int kMaxReadSize = 5000000;

bool has_codec_parameters(const AVCodecContext *enc)
{
    int value;
    switch (enc->codec_type) {
    case CODEC_TYPE_AUDIO: value = enc->sample_rate; break;
    case CODEC_TYPE_VIDEO: value = enc->width && enc->pix_fmt != PIX_FMT_NONE; break;
    default: value = 1; break;
    }
    return codec_id_of(&enc->codec_id) != CODEC_ID_NONE && value != 0;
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
            const int64_t stream_end = avformat_internal::wrapping_add(
                stream_start, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
            if (stream_end > end_time)
                end_time = stream_end;
        }
    }
    if (start_time == INT64_MAX)
        return;
    ic->start_time = start_time;
    if (end_time == INT64_MIN)
        return;
    ic->duration = avformat_internal::wrapping_sub(end_time, start_time);
    if (ic->file_size > 0 && ic->duration > 0) {
        const double bit_rate =
            static_cast<double>(ic->file_size) * 8.0 * AV_TIME_BASE / static_cast<double>(ic->duration);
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
        const int64_t duration = av_rescale(8 * ic->file_size, st->time_base.den,
                                            ic->bit_rate * static_cast<int64_t>(st->time_base.num));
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

}  // namespace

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
        result = avformat_internal::read_frame_internal(ic, &read);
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
        if (av_rescale_q(analyzed_duration[st->index], st->time_base, AV_TIME_BASE_Q) >=
            ic->max_analyze_duration)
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
