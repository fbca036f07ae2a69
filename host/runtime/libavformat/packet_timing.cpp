// Reading packets through the input format, and the timestamps and
// durations the library fills in where the format left them unknown.
#include "internal.h"

namespace {

// |value| of a wrapped difference, INT64_MIN staying as it is.
int64_t magnitude(int64_t value)
{
    return value < 0 ? avformat_internal::wrapping_sub(0, value) : value;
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
    default: break;
    }
}

// The first timestamp a stream meets fixes its origin: the packets kept so
// far are moved onto it.
void update_initial_timestamps(AVFormatContext *s, int stream_index, int64_t dts)
{
    AVStream *st = s->streams[stream_index];
    if (st->first_dts != AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE)
        return;
    st->first_dts = avformat_internal::wrapping_sub(dts, st->cur_dts);
    st->cur_dts = dts;
    for (AVPacketList *entry = s->packet_buffer; entry; entry = entry->next) {
        AVPacket &kept = entry->pkt;
        if (kept.stream_index != stream_index)
            continue;
        if (kept.pts != AV_NOPTS_VALUE && kept.pts == kept.dts)
            kept.pts = avformat_internal::wrapping_add(kept.pts, st->first_dts);
        if (kept.dts != AV_NOPTS_VALUE)
            kept.dts = avformat_internal::wrapping_add(kept.dts, st->first_dts);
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
    if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->dts > pkt->pts &&
        st->pts_wrap_bits < 63)
        pkt->dts = avformat_internal::wrapping_sub(pkt->dts, int64_t{1} << st->pts_wrap_bits);

    if (pkt->duration == 0) {
        int num, den;
        frame_duration(&num, &den, st, pkt);
        if (num && den)
            pkt->duration = static_cast<int>(av_rescale(1, num * static_cast<int64_t>(st->time_base.den),
                                                        den * static_cast<int64_t>(st->time_base.num)));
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
            st->cur_dts = avformat_internal::wrapping_add(pkt->dts, st->last_IP_duration);
            st->last_IP_duration = pkt->duration;
            st->last_IP_pts = pkt->pts;
        } else if (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE || pkt->duration) {
            if (pkt->pts != AV_NOPTS_VALUE && pkt->duration) {
                const int64_t old_diff = magnitude(avformat_internal::wrapping_sub(
                    avformat_internal::wrapping_sub(st->cur_dts, pkt->duration), pkt->pts));
                const int64_t new_diff = magnitude(avformat_internal::wrapping_sub(st->cur_dts, pkt->pts));
                if (old_diff < new_diff && old_diff < (pkt->duration >> 3))
                    pkt->pts = avformat_internal::wrapping_add(pkt->pts, pkt->duration);
            }
            if (pkt->pts == AV_NOPTS_VALUE)
                pkt->pts = pkt->dts;
            update_initial_timestamps(s, pkt->stream_index, pkt->pts);
            if (pkt->pts == AV_NOPTS_VALUE)
                pkt->pts = st->cur_dts;
            pkt->dts = pkt->pts;
            st->cur_dts = avformat_internal::wrapping_add(pkt->pts, pkt->duration);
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

}  // namespace

namespace avformat_internal {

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
               pkt->stream_index, static_cast<long long>(pkt->pts), static_cast<long long>(pkt->dts),
               pkt->size, pkt->flags);
    return 0;
}

void read_frame_flush(AVFormatContext *s)
{
    flush_packet_queue(s);
    s->cur_st = nullptr;
    s->cur_ptr = nullptr;
    s->cur_len = 0;
    for (unsigned int i = 0; i < s->nb_streams; i++) {
        AVStream *st = s->streams[i];
        st->last_IP_pts = AV_NOPTS_VALUE;
        st->cur_dts = AV_NOPTS_VALUE;
    }
}

void flush_packet_queue(AVFormatContext *s)
{
    while (AVPacketList *entry = s->packet_buffer) {
        s->packet_buffer = entry->next;
        av_free_packet(&entry->pkt);
        av_free(entry);
    }
}

}  // namespace avformat_internal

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
    return avformat_internal::read_frame_internal(s, pkt);
}
