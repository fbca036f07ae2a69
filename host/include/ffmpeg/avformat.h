/* libavformat 51: input formats, streams, packets and the calls that open,
 * read, seek and close a media file. */
#ifndef FFMPEG_AVFORMAT_H
#define FFMPEG_AVFORMAT_H

#define LIBAVFORMAT_VERSION_INT ((51 << 16) + (14 << 8) + 0)
#define LIBAVFORMAT_VERSION 51.14.0
#define LIBAVFORMAT_BUILD LIBAVFORMAT_VERSION_INT
#define LIBAVFORMAT_IDENT "Lavf" AV_STRINGIFY(LIBAVFORMAT_VERSION)

#include <stdio.h>
#include <time.h>

#include "avcodec.h"
#include "avio.h"

/* A packet. Its payload belongs to whoever `destruct` frees it for. */
typedef struct AVPacket {
    int64_t pts;
    int64_t dts;
    uint8_t *data;
    int size;
    int stream_index;
    int flags;
    int duration; /* in the stream's time base; 0 when unknown */
    void (*destruct)(struct AVPacket *);
    void *priv;
    int64_t pos; /* byte position in the file, -1 when unknown */
} AVPacket;

#define PKT_FLAG_KEY 0x0001

void av_destruct_packet_nofree(AVPacket *pkt);
void av_destruct_packet(AVPacket *pkt);
/* pts and dts AV_NOPTS_VALUE, pos -1, duration, flags and stream_index 0,
 * destruct av_destruct_packet_nofree; data, size and priv untouched. */
void av_init_packet(AVPacket *pkt);
/* A payload of `size` bytes plus FF_INPUT_BUFFER_PADDING_SIZE zeroed ones,
 * owned by the packet. 0, or AVERROR_NOMEM with the packet untouched. */
int av_new_packet(AVPacket *pkt, int size);
/* A packet of up to `size` bytes read from `s` at its position; the count
 * read, 0 or less with no payload left. */
int av_get_packet(ByteIOContext *s, AVPacket *pkt, int size);
/* Gives a packet whose payload it does not own a copy of its own. */
int av_dup_packet(AVPacket *pkt);

static inline void av_free_packet(AVPacket *pkt)
{
    if (pkt && pkt->destruct)
        pkt->destruct(pkt);
}

/* Exact fractional timestamps of a muxed stream: val + num / den. */
typedef struct AVFrac {
    int64_t val, num, den;
} AVFrac;

struct AVCodecTag;

/* What a probe sees: the file name and the file's first buf_size bytes,
 * followed by AVPROBE_PADDING_SIZE zero bytes. */
typedef struct AVProbeData {
    const char *filename;
    unsigned char *buf;
    int buf_size;
} AVProbeData;

#define AVPROBE_SCORE_MAX 100
#define AVPROBE_PADDING_SIZE 32

typedef struct AVFormatParameters {
    AVRational time_base;
    int sample_rate;
    int channels;
    int width;
    int height;
    enum PixelFormat pix_fmt;
    int channel;
    const char *device;
    const char *standard;
    int mpeg2ts_raw : 1;
    int mpeg2ts_compute_pcr : 1;
    int initial_pause : 1;
    /* Set: av_open_input_stream fills the context at *ic_ptr instead of allocating one. */
    int prealloced_context : 1;
    enum CodecID video_codec_id;
    enum CodecID audio_codec_id;
} AVFormatParameters;

#define AVFMT_NOFILE 0x0001
#define AVFMT_NEEDNUMBER 0x0002
#define AVFMT_SHOW_IDS 0x0008
#define AVFMT_RAWPICTURE 0x0020
#define AVFMT_GLOBALHEADER 0x0040
#define AVFMT_NOTIMESTAMPS 0x0080
#define AVFMT_GENERIC_INDEX 0x0100

typedef struct AVOutputFormat AVOutputFormat;

struct AVFormatContext;

/* An input format, registered with av_register_input_format and kept by
 * address for the life of the process; `next` belongs to the registry. */
typedef struct AVInputFormat {
    const char *name;
    const char *long_name;
    int priv_data_size;
    /* A score from 0 to AVPROBE_SCORE_MAX for the probe data. */
    int (*read_probe)(AVProbeData *);
    /* Creates the streams; negative to refuse the file (read_close is then
     * not called, and priv_data is freed by the library). */
    int (*read_header)(struct AVFormatContext *, AVFormatParameters *ap);
    /* One packet; negative at the end or on an error. */
    int (*read_packet)(struct AVFormatContext *, AVPacket *pkt);
    int (*read_close)(struct AVFormatContext *);
    /* `timestamp` in the time base of stream `stream_index`; 0 or more on success. */
    int (*read_seek)(struct AVFormatContext *, int stream_index, int64_t timestamp, int flags);
    /* The timestamp of the first frame at or after *pos (before pos_limit),
     * storing that frame's position in *pos; AV_NOPTS_VALUE when none. */
    int64_t (*read_timestamp)(struct AVFormatContext *s, int stream_index, int64_t *pos, int64_t pos_limit);
    int flags;
    /* Comma-separated extensions, matched when read_probe is NULL. */
    const char *extensions;
    int value;
    int (*read_play)(struct AVFormatContext *);
    int (*read_pause)(struct AVFormatContext *);
    const struct AVCodecTag **codec_tag;
    struct AVInputFormat *next;
} AVInputFormat;

enum AVStreamParseType {
    AVSTREAM_PARSE_NONE,
    AVSTREAM_PARSE_FULL,
    AVSTREAM_PARSE_HEADERS,
    AVSTREAM_PARSE_TIMESTAMPS,
};

typedef struct AVIndexEntry {
    int64_t pos;
    int64_t timestamp;
#define AVINDEX_KEYFRAME 0x0001
    int flags : 2;
    int size : 30;
    int min_distance;
} AVIndexEntry;

#define MAX_REORDER_DELAY 4

typedef struct AVStream {
    int index;
    int id;
    AVCodecContext *codec;
    AVRational r_frame_rate;
    void *priv_data;
    int64_t first_dts;
    int codec_info_nb_frames;
    AVFrac pts;
    /* The unit of every timestamp and duration of this stream. */
    AVRational time_base;
    int pts_wrap_bits;
    int stream_copy;
    enum AVDiscard discard;
    float quality;
    int64_t start_time;
    int64_t duration;
    char language[4];
    enum AVStreamParseType need_parsing;
    struct AVCodecParserContext *parser;
    /* The decode time the next packet without timestamps is given. */
    int64_t cur_dts;
    int last_IP_duration;
    int64_t last_IP_pts;
    AVIndexEntry *index_entries;
    int nb_index_entries;
    unsigned int index_entries_allocated_size;
    int64_t nb_frames;
    int64_t pts_buffer[MAX_REORDER_DELAY + 1];
} AVStream;

typedef struct AVProgram AVProgram;

#define AVFMTCTX_NOHEADER 0x0001

#define MAX_STREAMS 20

typedef struct AVPacketList {
    AVPacket pkt;
    struct AVPacketList *next;
} AVPacketList;

typedef struct AVFormatContext {
    const AVClass *av_class;
    struct AVInputFormat *iformat;
    struct AVOutputFormat *oformat;
    void *priv_data;
    /* Embedded: input formats read through &pb. */
    ByteIOContext pb;
    unsigned int nb_streams;
    AVStream *streams[MAX_STREAMS];
    char filename[1024];
    int64_t timestamp;
    char title[512];
    char author[512];
    char copyright[512];
    char comment[512];
    char album[512];
    int year;
    int track;
    char genre[32];
    int ctx_flags;
    /* Packets av_find_stream_info read ahead; av_read_frame hands them out first. */
    struct AVPacketList *packet_buffer;
    /* In AV_TIME_BASE units. */
    int64_t start_time;
    int64_t duration;
    int64_t file_size;
    int bit_rate;
    AVStream *cur_st;
    const uint8_t *cur_ptr;
    int cur_len;
    AVPacket cur_pkt;
    int64_t data_offset;
    int index_built;
    int mux_rate;
    int packet_size;
    int preload;
    int max_delay;
#define AVFMT_NOOUTPUTLOOP -1
#define AVFMT_INFINITEOUTPUTLOOP 0
    int loop_output;
    int flags;
#define AVFMT_FLAG_GENPTS 0x0001
#define AVFMT_FLAG_IGNIDX 0x0002
#define AVFMT_FLAG_NONBLOCK 0x0004
    int loop_input;
    unsigned int probesize;
    int max_analyze_duration;
    const uint8_t *key;
    int keylen;
    unsigned int nb_programs;
    AVProgram **programs;
} AVFormatContext;

/* Heads of the registries, in registration order through `next`. */
extern AVInputFormat *first_iformat;
extern AVOutputFormat *first_oformat;

/* Registers the built-in codecs, formats and protocols, once per process. */
void av_register_all(void);
/* Appends `format` at the end of the input format list and stores NULL in
 * its `next`. There is no duplicate check: registering a record that is not
 * last cuts off every record after it. */
void av_register_input_format(AVInputFormat *format);
AVInputFormat *av_find_input_format(const char *short_name);
/* The format whose probe scores highest above 0, the first registered on a
 * tie. With is_opened 1 only formats without AVFMT_NOFILE are asked, with 0
 * only those with it. A format without read_probe scores 50 when the file
 * name's extension is in its `extensions`. */
AVInputFormat *av_probe_input_format(AVProbeData *pd, int is_opened);

/* A zeroed context with the library's class and option defaults. */
AVFormatContext *av_alloc_format_context(void);
/* Reads the header of an opened byte context with format `fmt` (not NULL).
 * 0 with *ic_ptr set, or read_header's negative answer with *ic_ptr NULL.
 * `pb` is copied into the context by value; `ap` may be NULL. */
int av_open_input_stream(AVFormatContext **ic_ptr, ByteIOContext *pb, const char *filename,
                         AVInputFormat *fmt, AVFormatParameters *ap);
/* Opens the file, probes it unless `fmt` is given, and reads its header.
 * 0 with *ic_ptr set, or a negative error with *ic_ptr NULL and the file
 * closed; read_close is never called after a failed read_header. */
int av_open_input_file(AVFormatContext **ic_ptr, const char *filename, AVInputFormat *fmt, int buf_size,
                       AVFormatParameters *ap);
/* Reads packets until every stream's parameters and first timestamp are
 * known (or 3 s of packets, 5,000,000 bytes, the end of the file), keeps
 * them for av_read_frame, and completes the file's timings. */
int av_find_stream_info(AVFormatContext *ic);
/* The format's read_packet into `pkt`, nothing added. */
int av_read_packet(AVFormatContext *s, AVPacket *pkt);
/* The next packet, the ones av_find_stream_info kept first, with duration,
 * pts and dts filled in where the format left them unknown. 0 or a negative
 * error; the payload is then the caller's, freed with av_free_packet. */
int av_read_frame(AVFormatContext *s, AVPacket *pkt);
#define AVSEEK_FLAG_BACKWARD 1
#define AVSEEK_FLAG_BYTE 2
#define AVSEEK_FLAG_ANY 4
/* Drops every kept packet, then seeks. stream_index -1 takes the default
 * stream, with `timestamp` in AV_TIME_BASE units. 0 or -1. */
int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags);
void av_close_input_file(AVFormatContext *s);

/* A new stream with time base 1/90000 and a fresh codec context; NULL once
 * MAX_STREAMS exist. */
AVStream *av_new_stream(AVFormatContext *s, int id);
void av_set_pts_info(AVStream *s, int pts_wrap_bits, int pts_num, int pts_den);

int av_find_default_stream_index(AVFormatContext *s);
void av_update_cur_dts(AVFormatContext *s, AVStream *ref_st, int64_t timestamp);
int av_seek_frame_binary(AVFormatContext *s, int stream_index, int64_t target_ts, int flags);

#ifdef HAVE_AV_CONFIG_H
/* 1 when the text after the last '.' of `filename` is one of the
 * comma-separated `extensions`, ignoring case; else 0. */
int match_ext(const char *filename, const char *extensions);
#endif

#endif
