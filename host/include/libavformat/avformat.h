// Host runtime: input formats, streams, packets and the calls that drive them
// (libavformat 51 names).
#ifndef HOST_LIBAVFORMAT_AVFORMAT_H
#define HOST_LIBAVFORMAT_AVFORMAT_H

#include "libavcodec/avcodec.h"
#include "libavformat/avio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_STREAMS 20
#define AVPROBE_SCORE_MAX 100
// Bytes of a file's beginning handed to the probes (fewer when the file is shorter).
#define PROBE_BUF_SIZE 2048

typedef struct AVPacket {
    int64_t pts;
    int64_t dts;
    uint8_t *data;
    int size;
    int stream_index;
    int flags;
    int duration;
    void (*destruct)(struct AVPacket *);
    void *priv;
    int64_t pos;
} AVPacket;

typedef struct AVProbeData {
    const char *filename;
    unsigned char *buf;
    int buf_size;
} AVProbeData;

typedef struct AVFormatParameters {
    AVRational time_base;
    int sample_rate;
    int channels;
} AVFormatParameters;

enum AVStreamParseType {
    AVSTREAM_PARSE_NONE = 0,
    AVSTREAM_PARSE_FULL = 1,
    AVSTREAM_PARSE_HEADERS = 2,
    AVSTREAM_PARSE_TIMESTAMPS = 3,
};

typedef struct AVStream {
    int index;
    int id;
    AVCodecContext *codec;
    AVRational time_base;
    int64_t start_time;
    int64_t duration;
    int need_parsing;
    int64_t cur_dts;
    void *priv_data;
} AVStream;

struct AVFormatContext;

typedef struct AVInputFormat {
    const char *name;
    const char *long_name;
    int priv_data_size;
    int (*read_probe)(AVProbeData *);
    int (*read_header)(struct AVFormatContext *, AVFormatParameters *ap);
    int (*read_packet)(struct AVFormatContext *, AVPacket *pkt);
    int (*read_close)(struct AVFormatContext *);
    int (*read_seek)(struct AVFormatContext *, int stream_index, int64_t timestamp, int flags);
    int64_t (*read_timestamp)(struct AVFormatContext *, int stream_index, int64_t *pos,
                              int64_t pos_limit);
    int flags;
    const char *extensions;
    int value;
    int (*read_play)(struct AVFormatContext *);
    int (*read_pause)(struct AVFormatContext *);
    struct AVInputFormat *next;
} AVInputFormat;

typedef struct AVFormatContext {
    AVInputFormat *iformat;
    void *priv_data;
    ByteIOContext pb;  // embedded: input formats read through &pb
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
    int64_t start_time;
    int64_t duration;  // microseconds
    int64_t file_size;
    int bit_rate;
} AVFormatContext;

// Registration keeps the record by address; it must outlive the process's use of it.
AV_EXPORT void av_register_input_format(AVInputFormat *format);
AV_EXPORT AVInputFormat *av_find_input_format(const char *short_name);
// Iterates the registered input formats, in registration order: pass null to start.
AV_EXPORT AVInputFormat *av_iformat_next(AVInputFormat *format);

// The registered format whose read_probe scores highest (ties: the first
// registered); null when none scores 1 or more. `is_opened` is not read.
AV_EXPORT AVInputFormat *av_probe_input_format(AVProbeData *pd, int is_opened);
// As av_probe_input_format, and the winning score in *score (0 when none).
AV_EXPORT AVInputFormat *av_probe_input_format2(AVProbeData *pd, int is_opened, int *score);

// Opens `filename`, probes it unless `fmt` is given (the first PROBE_BUF_SIZE
// bytes, then a rewind to 0), and reads its header. `buf_size` is not read.
// 0 with *ic_ptr set, or a negative error with *ic_ptr null and everything
// released (read_close is called when read_header was).
AV_EXPORT int av_open_input_file(AVFormatContext **ic_ptr, const char *filename,
                                 AVInputFormat *fmt, int buf_size, AVFormatParameters *ap);
// Completes what the header left unknown. Here every stream counts as fully
// described by its header, so no packet is read: it only sets file_size from
// the protocol (0 when unknown). Answers 0.
AV_EXPORT int av_find_stream_info(AVFormatContext *ic);
// Initialises `pkt`, then the format's read_packet. On failure any packet data is released.
AV_EXPORT int av_read_frame(AVFormatContext *s, AVPacket *pkt);
// The format's read_seek; -1 when the format cannot seek.
AV_EXPORT int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags);
// read_close, then frees streams and priv_data, closes the file and frees `s`.
AV_EXPORT void av_close_input_file(AVFormatContext *s);

// A new stream with index nb_streams, the given id, time base 1/90000,
// start_time and duration AV_NOPTS_VALUE (unknown) and a zero-filled codec
// context; null when MAX_STREAMS are in use or memory is short.
AV_EXPORT AVStream *av_new_stream(AVFormatContext *s, int id);
// Sets the stream's time base to num/den as given, unchecked; `pts_wrap_bits`
// is not kept.
AV_EXPORT void av_set_pts_info(AVStream *s, int pts_wrap_bits, int num, int den);

AV_EXPORT void av_init_packet(AVPacket *pkt);
// Allocates `size` bytes (plus zeroed padding) for the packet. 0, or
// AVERROR_NOMEM with the packet left empty.
AV_EXPORT int av_new_packet(AVPacket *pkt, int size);
AV_EXPORT void av_free_packet(AVPacket *pkt);

#ifdef __cplusplus
}
#endif

#endif
