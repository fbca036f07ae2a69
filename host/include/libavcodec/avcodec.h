// Host runtime: codec records and the codec API (libavcodec 51 names).
#ifndef HOST_LIBAVCODEC_AVCODEC_H
#define HOST_LIBAVCODEC_AVCODEC_H

#include "libavutil/avutil.h"

#ifdef __cplusplus
extern "C" {
#endif

enum CodecType {
    CODEC_TYPE_UNKNOWN = -1,
    CODEC_TYPE_VIDEO = 0,
    CODEC_TYPE_AUDIO = 1,
    CODEC_TYPE_DATA = 2,
};

// The runtime knows no codec of its own; plug-ins bring theirs, often with
// private ids outside this list.
enum CodecID {
    CODEC_ID_NONE = 0,
    CODEC_ID_PCM_S16LE = 0x10000,
    CODEC_ID_PCM_U8 = 0x10005,
    CODEC_ID_FLAC = 0x1500c,
    // Widens the enumeration to every 32-bit value, so that a private id such
    // as 0xA0464C44 (negative as int) is a valid CodecID.
    CODEC_ID_PRIVATE_RANGE = INT32_MIN,
};

enum SampleFormat {
    SAMPLE_FMT_NONE = -1,
    SAMPLE_FMT_U8 = 0,
    SAMPLE_FMT_S16 = 1,
    SAMPLE_FMT_S24 = 2,
    SAMPLE_FMT_S32 = 3,
    SAMPLE_FMT_FLT = 4,
};

// Largest audio output a host prepares for one packet by default.
#define AVCODEC_MAX_AUDIO_FRAME_SIZE 192000
#define FF_MIN_BUFFER_SIZE 16384
// The codec may hold input back and deliver it on a call with no input.
#define CODEC_CAP_DELAY 0x0020

typedef struct AVFrame {
    int key_frame;
    int64_t pts;
} AVFrame;

struct AVCodec;

typedef struct AVCodecContext {
    enum CodecType codec_type;
    enum CodecID codec_id;
    char codec_name[32];
    int bit_rate;
    int sample_rate;
    int channels;
    enum SampleFormat sample_fmt;
    int frame_size;
    int block_align;
    int bits_per_sample;
    AVFrame *coded_frame;
    struct AVCodec *codec;
    void *priv_data;
} AVCodecContext;

typedef struct AVCodec {
    const char *name;
    enum CodecType type;
    enum CodecID id;
    int priv_data_size;
    int (*init)(AVCodecContext *);
    int (*encode)(AVCodecContext *, uint8_t *buf, int buf_size, void *data);
    int (*close)(AVCodecContext *);
    int (*decode)(AVCodecContext *, void *outdata, int *outdata_size, uint8_t *buf, int buf_size);
    int capabilities;
    struct AVCodec *next;
} AVCodec;

// Registration keeps the record by address; it must outlive the process's use of it.
AV_EXPORT void register_avcodec(AVCodec *codec);
// The first registered codec that has a decoder and the given id.
AV_EXPORT AVCodec *avcodec_find_decoder(enum CodecID id);
// Iterates the registered codecs, in registration order: pass null to start.
AV_EXPORT AVCodec *av_codec_next(AVCodec *codec);

// Allocates the codec's zero-filled priv_data and calls init. 0 or a negative
// error (init's own, with priv_data freed); a context already open is refused.
AV_EXPORT int avcodec_open(AVCodecContext *avctx, AVCodec *codec);
// Decodes one packet. `*frame_size_ptr` holds, on entry, the capacity of
// `samples` in bytes and, on return, the bytes written. A packet larger than
// that capacity, or of negative size, is refused with AVERROR_INVALIDDATA
// (and *frame_size_ptr 0) before the codec sees it, so a codec never writes
// past the host's buffer: size the buffer with avcodec_audio_buffer_size(). The result is the number of input bytes used,
// or a negative error.
AV_EXPORT int avcodec_decode_audio(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr,
                                   uint8_t *buf, int buf_size);
// Decodes one packet into `samples`, whose size in bytes the caller puts in
// `*frame_size_ptr`. Unless `buf_size` is 0 (and the codec lacks
// CODEC_CAP_DELAY, which answers 0 and 0 bytes at once), that size must be at
// least AVCODEC_MAX_AUDIO_FRAME_SIZE, FF_MIN_BUFFER_SIZE and channels ×
// frame_size × 2; a smaller one gets a line on stderr and -1 without the
// codec being called. Otherwise the codec's decode gets the caller's own
// pointer, stores the bytes it wrote there, and its result is returned.
AV_EXPORT int avcodec_decode_audio2(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr,
                                    uint8_t *buf, int buf_size);
// Output capacity a host needs for a packet of `packet_size` bytes.
AV_EXPORT int avcodec_audio_buffer_size(int packet_size);
// Calls the codec's close, then frees priv_data and coded_frame; the context
// may be opened again.
AV_EXPORT int avcodec_close(AVCodecContext *avctx);
AV_EXPORT AVFrame *avcodec_alloc_frame(void);

#ifdef __cplusplus
}
#endif

#endif
