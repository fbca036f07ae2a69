/* libavcodec 51: codec records, the codec context, frames and the decode calls. */
#ifndef FFMPEG_AVCODEC_H
#define FFMPEG_AVCODEC_H

#include <sys/types.h>

#include "avutil.h"

#define LIBAVCODEC_VERSION_INT ((51 << 16) + (44 << 8) + 0)
#define LIBAVCODEC_VERSION 51.44.0
#define LIBAVCODEC_BUILD LIBAVCODEC_VERSION_INT
#define LIBAVCODEC_IDENT "Lavc" AV_STRINGIFY(LIBAVCODEC_VERSION)

/* The most negative int64_t; typed as int64_t so comparisons stay signed. */
#define AV_NOPTS_VALUE ((int64_t)UINT64_C(0x8000000000000000))
#define AV_TIME_BASE 1000000
/* clang-format off */
#define AV_TIME_BASE_Q (AVRational){1, AV_TIME_BASE}
/* clang-format on */

/* Codec ids. Every id keeps its real place; only the ones a demuxer or an
 * audio host of this generation meets are named. CODEC_ID_MPEG4AAC still
 * takes a place after CODEC_ID_AAC, so later audio ids are one higher than
 * in enumerations without it. */
enum CodecID {
    CODEC_ID_NONE = 0,

    CODEC_ID_PCM_S16LE = 0x10000,
    CODEC_ID_PCM_S16BE = 0x10001,
    CODEC_ID_PCM_U16LE = 0x10002,
    CODEC_ID_PCM_U16BE = 0x10003,
    CODEC_ID_PCM_S8 = 0x10004,
    CODEC_ID_PCM_U8 = 0x10005,
    CODEC_ID_PCM_MULAW = 0x10006,
    CODEC_ID_PCM_ALAW = 0x10007,

    CODEC_ID_MP2 = 0x15000,
    CODEC_ID_MP3 = 0x15001,
    CODEC_ID_AAC = 0x15002,
    CODEC_ID_MPEG4AAC = 0x15003,
    CODEC_ID_AC3 = 0x15004,
    CODEC_ID_VORBIS = 0x15006,
    CODEC_ID_FLAC = 0x1500F,

    /* The largest id. In C++ the enumeration's values therefore span 0 to
     * 262143 only: a private id above that, such as 0xA0464C44, fits the
     * 4-byte fields but is no value of this type, so C++ code moves such ids
     * in and out of CodecID fields as 32-bit numbers. */
    CODEC_ID_MPEG2TS = 0x20000
};

#define CODEC_ID_MP3LAME CODEC_ID_MP3
#define CODEC_ID_MPEG4AAC CODEC_ID_AAC

enum CodecType {
    CODEC_TYPE_UNKNOWN = -1,
    CODEC_TYPE_VIDEO,
    CODEC_TYPE_AUDIO,
    CODEC_TYPE_DATA,
    CODEC_TYPE_SUBTITLE,
    CODEC_TYPE_NB
};

enum SampleFormat {
    SAMPLE_FMT_NONE = -1,
    SAMPLE_FMT_U8,
    SAMPLE_FMT_S16,
    SAMPLE_FMT_S24,
    SAMPLE_FMT_S32,
    SAMPLE_FMT_FLT,
};

enum AVDiscard {
    AVDISCARD_NONE = -16,
    AVDISCARD_DEFAULT = 0,
    AVDISCARD_NONREF = 8,
    AVDISCARD_BIDIR = 16,
    AVDISCARD_NONKEY = 32,
    AVDISCARD_ALL = 48,
};

/* Bytes of output a host provides for one decode call; avcodec_decode_audio2
 * refuses smaller buffers. */
#define AVCODEC_MAX_AUDIO_FRAME_SIZE 192000
/* Zeroed bytes after every packet payload. */
#define FF_INPUT_BUFFER_PADDING_SIZE 8
#define FF_MIN_BUFFER_SIZE 16384

#define CODEC_FLAG2_FASTPSKIP 0x00000100

#define CODEC_CAP_DRAW_HORIZ_BAND 0x0001
#define CODEC_CAP_DR1 0x0002
#define CODEC_CAP_PARSE_ONLY 0x0004
#define CODEC_CAP_TRUNCATED 0x0008
#define CODEC_CAP_HWACCEL 0x0010
#define CODEC_CAP_DELAY 0x0020
#define CODEC_CAP_SMALL_LAST_FRAME 0x0040

#define FF_BUG_AUTODETECT 1
#define FF_ER_CAREFUL 1
#define FF_DEBUG_PTS 0x00000200
#define FF_PROFILE_UNKNOWN -99
#define FF_LEVEL_UNKNOWN -99

/* Error codes are negated errno values, provided <errno.h> was included
 * before this header; without it EINVAL counts as 0 here and the codes come
 * out positive. */
#if EINVAL > 0
#define AVERROR(e) (-(e))
#define AVUNERROR(e) (-(e))
#else
#define AVERROR(e) (e)
#define AVUNERROR(e) (e)
#endif
#define AVERROR_UNKNOWN AVERROR(EINVAL)
#define AVERROR_IO AVERROR(EIO)
#define AVERROR_NUMEXPECTED AVERROR(EDOM)
#define AVERROR_INVALIDDATA AVERROR(EINVAL)
#define AVERROR_NOMEM AVERROR(ENOMEM)
#define AVERROR_NOFMT AVERROR(EILSEQ)
#define AVERROR_NOTSUPP AVERROR(ENOSYS)
#define AVERROR_NOENT AVERROR(ENOENT)
#define AVERROR_PATCHWELCOME -MKTAG('P', 'A', 'W', 'E')

typedef struct AVPanScan AVPanScan;
typedef struct RcOverride RcOverride;
typedef struct AVPaletteControl AVPaletteControl;

/* A decoded picture, or for audio codecs the context's coded_frame. */
typedef struct AVFrame {
    uint8_t *data[4];
    int linesize[4];
    uint8_t *base[4];
    int key_frame;
    int pict_type;
    int64_t pts;
    int coded_picture_number;
    int display_picture_number;
    int quality;
    int age;
    int reference;
    int8_t *qscale_table;
    int qstride;
    uint8_t *mbskip_table;
    int16_t (*motion_val[2])[2];
    uint32_t *mb_type;
    uint8_t motion_subsample_log2;
    void *opaque;
    uint64_t error[4];
    int type;
    int repeat_pict;
    int qscale_type;
    int interlaced_frame;
    int top_field_first;
    AVPanScan *pan_scan;
    int palette_has_changed;
    int buffer_hints;
    short *dct_coeff;
    int8_t *ref_index[2];
} AVFrame;

struct AVCodec;

/* One stream's codec state, allocated by avcodec_alloc_context. A demuxer
 * describes its stream here; a codec's init completes it. */
typedef struct AVCodecContext {
    const AVClass *av_class;
    int bit_rate;
    int bit_rate_tolerance;
    int flags;
    int sub_id;
    int me_method;
    uint8_t *extradata;
    int extradata_size;
    AVRational time_base;
    int width, height;
    int gop_size;
    enum PixelFormat pix_fmt;
    int rate_emu;
    void (*draw_horiz_band)(struct AVCodecContext *s, const AVFrame *src, int offset[4], int y, int type,
                            int height);
    int sample_rate;
    int channels;
    enum SampleFormat sample_fmt;
    int frame_size;
    int frame_number;
    int real_pict_num;
    int delay;
    float qcompress;
    float qblur;
    int qmin;
    int qmax;
    int max_qdiff;
    int max_b_frames;
    float b_quant_factor;
    int rc_strategy;
    int b_frame_strategy;
    int hurry_up;
    struct AVCodec *codec;
    void *priv_data;
    int rtp_mode;
    int rtp_payload_size;
    void (*rtp_callback)(struct AVCodecContext *avctx, void *data, int size, int mb_nb);
    int mv_bits;
    int header_bits;
    int i_tex_bits;
    int p_tex_bits;
    int i_count;
    int p_count;
    int skip_count;
    int misc_bits;
    int frame_bits;
    void *opaque;
    char codec_name[32];
    enum CodecType codec_type;
    enum CodecID codec_id;
    unsigned int codec_tag;
    int workaround_bugs;
    int luma_elim_threshold;
    int chroma_elim_threshold;
    int strict_std_compliance;
    float b_quant_offset;
    int error_resilience;
    int (*get_buffer)(struct AVCodecContext *c, AVFrame *pic);
    void (*release_buffer)(struct AVCodecContext *c, AVFrame *pic);
    int has_b_frames;
    int block_align;
    int parse_only;
    int mpeg_quant;
    char *stats_out;
    char *stats_in;
    float rc_qsquish;
    float rc_qmod_amp;
    int rc_qmod_freq;
    RcOverride *rc_override;
    int rc_override_count;
    char *rc_eq;
    int rc_max_rate;
    int rc_min_rate;
    int rc_buffer_size;
    float rc_buffer_aggressivity;
    float i_quant_factor;
    float i_quant_offset;
    float rc_initial_cplx;
    int dct_algo;
    float lumi_masking;
    float temporal_cplx_masking;
    float spatial_cplx_masking;
    float p_masking;
    float dark_masking;
    int unused;
    int idct_algo;
    int slice_count;
    int *slice_offset;
    int error_concealment;
    unsigned dsp_mask;
    int bits_per_sample;
    int prediction_method;
    AVRational sample_aspect_ratio;
    AVFrame *coded_frame;
    int debug;
    int debug_mv;
    uint64_t error[4];
    int mb_qmin;
    int mb_qmax;
    int me_cmp;
    int me_sub_cmp;
    int mb_cmp;
    int ildct_cmp;
    int dia_size;
    int last_predictor_count;
    int pre_me;
    int me_pre_cmp;
    int pre_dia_size;
    int me_subpel_quality;
    enum PixelFormat (*get_format)(struct AVCodecContext *s, const enum PixelFormat *fmt);
    int dtg_active_format;
    int me_range;
    int intra_quant_bias;
    int inter_quant_bias;
    int color_table_id;
    int internal_buffer_count;
    void *internal_buffer;
    int global_quality;
    int coder_type;
    int context_model;
    int slice_flags;
    int xvmc_acceleration;
    int mb_decision;
    uint16_t *intra_matrix;
    uint16_t *inter_matrix;
    unsigned int stream_codec_tag;
    int scenechange_threshold;
    int lmin;
    int lmax;
    AVPaletteControl *palctrl;
    int noise_reduction;
    int (*reget_buffer)(struct AVCodecContext *c, AVFrame *pic);
    int rc_initial_buffer_occupancy;
    int inter_threshold;
    int flags2;
    int error_rate;
    int antialias_algo;
    int quantizer_noise_shaping;
    int thread_count;
    int (*execute)(struct AVCodecContext *c, int (*func)(struct AVCodecContext *c2, void *arg2), void **arg2,
                   int *ret, int count);
    void *thread_opaque;
    int me_threshold;
    int mb_threshold;
    int intra_dc_precision;
    int nsse_weight;
    int skip_top;
    int skip_bottom;
    int profile;
    int level;
    int lowres;
    int coded_width, coded_height;
    int frame_skip_threshold;
    int frame_skip_factor;
    int frame_skip_exp;
    int frame_skip_cmp;
    float border_masking;
    int mb_lmin;
    int mb_lmax;
    int me_penalty_compensation;
    enum AVDiscard skip_loop_filter;
    enum AVDiscard skip_idct;
    enum AVDiscard skip_frame;
    int bidir_refine;
    int brd_scale;
    float crf;
    int cqp;
    int keyint_min;
    int refs;
    int chromaoffset;
    int bframebias;
    int trellis;
    float complexityblur;
    int deblockalpha;
    int deblockbeta;
    int partitions;
    int directpred;
    int cutoff;
    int scenechange_factor;
    int mv0_threshold;
    int b_sensitivity;
    int compression_level;
    int use_lpc;
    int lpc_coeff_precision;
    int min_prediction_order;
    int max_prediction_order;
    int prediction_order_method;
    int min_partition_order;
    int max_partition_order;
    int64_t timecode_frame_start;
    int request_channels;
} AVCodecContext;

/* A codec, registered with register_avcodec and kept by address for the
 * life of the process; `next` belongs to the registry. */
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
    void (*flush)(AVCodecContext *);
    const AVRational *supported_framerates;
    const enum PixelFormat *pix_fmts;
} AVCodec;

typedef struct AVCodecParser AVCodecParser;
typedef struct AVCodecParserContext AVCodecParserContext;

/* Heads of the registries, in registration order through `next`. */
extern AVCodec *first_avcodec;
extern AVCodecParser *av_first_parser;

/* Both run their body once per process. */
void avcodec_init(void);
void avcodec_register_all(void);
/* Appends `codec` at the end of the codec list and stores NULL in its
 * `next`. There is no duplicate check: registering a record that is not
 * last cuts off every record after it. */
void register_avcodec(AVCodec *codec);

/* The first registered codec with a decode function and this id / name. */
AVCodec *avcodec_find_decoder(enum CodecID id);
AVCodec *avcodec_find_decoder_by_name(const char *name);

/* A new context with the library's defaults, released with av_free. */
AVCodecContext *avcodec_alloc_context(void);
/* A zeroed frame with pts AV_NOPTS_VALUE and key_frame 1, released with av_free. */
AVFrame *avcodec_alloc_frame(void);

/* Allocates priv_data from codec->priv_data_size, sets codec, codec_id (the
 * codec's own id) and frame_number 0, then calls init. 0 for any init result
 * of 0 or more; init's negative result with priv_data freed; -1 when the
 * context is already open. */
int avcodec_open(AVCodecContext *avctx, AVCodec *codec);
/* Calls the codec's close, frees priv_data and clears codec. coded_frame,
 * extradata and the context itself stay the caller's. */
int avcodec_close(AVCodecContext *avctx);

/* Decodes one packet into `samples`. *frame_size_ptr holds the buffer's size
 * in bytes on entry, the bytes written on return. Unless it is at least
 * AVCODEC_MAX_AUDIO_FRAME_SIZE, FF_MIN_BUFFER_SIZE and channels * frame_size
 * * 2, the codec is not called and the answer is -1. The codec's result: the
 * input bytes used, or a negative error. */
int avcodec_decode_audio2(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr, uint8_t *buf,
                          int buf_size);
/* avcodec_decode_audio2 with *frame_size_ptr set to AVCODEC_MAX_AUDIO_FRAME_SIZE
 * first, whatever the caller's buffer holds. */
#ifdef __GNUC__
__attribute__((deprecated))
#endif
int avcodec_decode_audio(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr,
                         uint8_t *buf, int buf_size);

/* Bits per sample of codec ids with a fixed sample size (PCM), else 0. */
int av_get_bits_per_sample(enum CodecID codec_id);

#endif
