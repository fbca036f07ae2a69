// Seeking: by byte, through the format's read_seek, by bisection over its
// read_timestamp, or by reading from the start as a last resort.
#include <stdio.h>

#include "internal.h"

namespace {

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
            pos = av_rescale(target_ts - ts_min, pos_max - pos_min, ts_max - ts_min) + pos_min -
                  keyframe_distance;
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
           static_cast<long long>(check_min), static_cast<long long>(target_ts),
           static_cast<long long>(check_max));

    url_fseek(&s->pb, pos, SEEK_SET);
    av_update_cur_dts(s, st, ts);
    return 0;
}

int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags)
{
    avformat_internal::read_frame_flush(s);
    if (flags & AVSEEK_FLAG_BYTE)
        return seek_frame_byte(s, timestamp);
    if (stream_index < 0) {
        stream_index = av_find_default_stream_index(s);
        if (stream_index < 0)
            return -1;
        const AVStream *st = s->streams[stream_index];
        timestamp =
            av_rescale(timestamp, st->time_base.den, AV_TIME_BASE * static_cast<int64_t>(st->time_base.num));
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
