// The codec registry, codec contexts and frames, and the calls that open,
// drive and close a codec.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "../registry_list.h"
#include "ffmpeg_api.h"

// Keeps a linked list of codecs that can be searched by id or name, and drives a chosen codec
// through the function pointers in its record. A context is allocated with default fields, opened
// with a codec, used for decoding and then closed. Its codec pointer doubles as the open mark:
// opening sets it, closing clears it, and decoding or closing without it ends the process. Open
// and close also share one depth counter, which every return path has to bring back down.
AVCodec *first_avcodec = nullptr;
AVCodecParser *av_first_parser = nullptr;

namespace {

// avcodec_open and avcodec_close must not overlap: a plain counter, as in
// the real library, notices when they do.
int open_close_depth = 0;

const char *codec_context_name(void *ptr)
{
    const AVCodecContext *avctx = static_cast<const AVCodecContext *>(ptr);
    return avctx->codec && avctx->codec->name ? avctx->codec->name : "NULL";
}

const AVClass codec_context_class = {"AVCodecContext", codec_context_name, nullptr};

// Default rate-control equation, only ever read by encoders.
char default_rc_eq[] = "tex^qComp";

// Audio decoders never ask for picture buffers; a video decoder gets a refusal.
int default_get_buffer(AVCodecContext *, AVFrame *)
{
    return -1;
}

void default_release_buffer(AVCodecContext *, AVFrame *pic)
{
    // Only forgets the plane pointers. The default get_buffer hands out no memory, so there is
    // none to free here.
    for (int i = 0; i < 4; i++)
        pic->data[i] = nullptr;
}

int default_reget_buffer(AVCodecContext *, AVFrame *)
{
    return -1;
}

PixelFormat default_get_format(AVCodecContext *, const PixelFormat *fmt)
{
    // Takes the first entry without looking further, so the list must hold at least one.
    return fmt[0];
}

int default_execute(AVCodecContext *c, int (*func)(AVCodecContext *c2, void *arg2), void **arg, int *ret,
                    int count)
{
    // Jobs run one after another on the calling thread. A job's failure shows only in ret, which
    // may be null; the function itself returns 0 regardless.
    for (int i = 0; i < count; i++) {
        const int r = func(c, arg[i]);
        if (ret)
            ret[i] = r;
    }
    return 0;
}

void set_context_defaults(AVCodecContext *s)
{
    // Has to come first, since it would wipe the defaults below. Fields not named here stay zero,
    // which leaves codec null and the context not open.
    memset(s, 0, sizeof *s);
    s->av_class = &codec_context_class;
    s->codec_type = CODEC_TYPE_UNKNOWN;
    s->bit_rate = 64000;
    s->sample_fmt = SAMPLE_FMT_S16;
    // A zero numerator means unknown: frame_duration in packet_timing.cpp tests num * 1000 > den,
    // and 0 > 1 fails.
    s->time_base = AVRational{0, 1};
    s->sample_aspect_ratio = AVRational{0, 1};
    s->pix_fmt = PIX_FMT_NONE;
    s->get_buffer = default_get_buffer;
    s->release_buffer = default_release_buffer;
    s->reget_buffer = default_reget_buffer;
    s->get_format = default_get_format;
    s->execute = default_execute;
    s->rc_eq = default_rc_eq;
    s->thread_count = 1;
    s->flags2 = CODEC_FLAG2_FASTPSKIP;
    s->error_resilience = FF_ER_CAREFUL;
    s->workaround_bugs = FF_BUG_AUTODETECT;
    s->profile = FF_PROFILE_UNKNOWN;
    s->level = FF_LEVEL_UNKNOWN;
}

// The real library reads the context's codec without a check and crashes on
// a context that is not open; the process ends here too, with a reason.
void require_open(const AVCodecContext *avctx, const char *function)
{
    if (avctx->codec)
        return;
    av_log(nullptr, AV_LOG_ERROR, "%s: the codec context is not open\n", function);
    abort();
}

bool dimensions_acceptable(int width, int height)
{
    // The cast makes the product 64-bit. 1920x1080 gives 2048 * 1208 = 2473984, below the limit of
    // 536870911; 30000x30000 gives 907696384 and is refused.
    return width > 0 && height > 0 && (static_cast<int64_t>(width) + 128) * (height + 128) < INT_MAX / 4;
}

}  // namespace

void avcodec_init(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Nothing to set up: this build has no DSP tables.
}

void avcodec_register_all(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    avcodec_init();
    // This build carries no codecs of its own: plug-ins bring theirs.
}

void register_avcodec(AVCodec *codec)
{
    // The lookups below follow each record's next field and return the record itself, so it must
    // outlive its use in the list.
    avruntime::append_record(first_avcodec, codec);
}

AVCodec *avcodec_find_decoder(enum CodecID id)
{
    const uint32_t wanted = codec_id_of(&id);
    for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
        // Records without a decode function are passed over, so an encoder sharing the id is not
        // returned. The first match in list order wins.
        if (codec->decode && codec_id_of(&codec->id) == wanted)
            return codec;
    }
    return nullptr;
}

AVCodec *avcodec_find_decoder_by_name(const char *name)
{
    for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
        // The match is exact, including case, and name must not be null.
        if (codec->decode && strcmp(name, codec->name) == 0)
            return codec;
    }
    return nullptr;
}

AVCodecContext *avcodec_alloc_context(void)
{
    // Uncleared memory is enough, because set_context_defaults zeroes the whole context.
    AVCodecContext *avctx = static_cast<AVCodecContext *>(av_malloc(sizeof(AVCodecContext)));
    if (avctx)
        set_context_defaults(avctx);
    return avctx;
}

AVFrame *avcodec_alloc_frame(void)
{
    AVFrame *frame = static_cast<AVFrame *>(av_mallocz(sizeof(AVFrame)));
    if (frame) {
        // Zero would be a valid timestamp, so unknown needs its own value.
        frame->pts = AV_NOPTS_VALUE;
        frame->key_frame = 1;
    }
    return frame;
}

int avcodec_open(AVCodecContext *avctx, AVCodec *codec)
{
    int result = -1;
    // The count stays at 1 while the codec's init runs, so an init that itself calls avcodec_open
    // is refused too.
    if (++open_close_depth != 1) {
        av_log(avctx, AV_LOG_ERROR, "insufficient thread locking around avcodec_open/close()\n");
        --open_close_depth;
        return result;
    }
    // Refused before priv_data is touched; overwriting it would lose the open codec's state.
    if (avctx->codec) {
        --open_close_depth;
        return result;
    }
    if (codec->priv_data_size > 0) {
        avctx->priv_data = av_mallocz(static_cast<unsigned int>(codec->priv_data_size));
        if (!avctx->priv_data) {
            --open_close_depth;
            return result;
        }
    } else {
        avctx->priv_data = nullptr;
    }
    // If either coded dimension is set, both are taken from the coded pair: coded 0x0 with 640x480
    // checks 640x480, while coded 1920x0 checks 1920x0 and fails.
    const int width = avctx->coded_width || avctx->coded_height ? avctx->coded_width : avctx->width;
    const int height = avctx->coded_width || avctx->coded_height ? avctx->coded_height : avctx->height;
    // A size of 0x0 passes, so a context without picture dimensions can still be opened.
    if ((width || height) && !dimensions_acceptable(width, height)) {
        av_freep(&avctx->priv_data);
        --open_close_depth;
        return result;
    }
    // Set before init runs, so that the callback can already read codec, codec_id and priv_data
    // from the context.
    avctx->codec = codec;
    set_codec_id(&avctx->codec_id, codec_id_of(&codec->id));
    avctx->frame_number = 0;
    if (codec->init) {
        const int init_result = codec->init(avctx);
        // The codec's own error code is passed on, while a positive result counts as success and
        // becomes 0. The codec's close is not called after a failed init.
        if (init_result < 0) {
            av_freep(&avctx->priv_data);
            avctx->codec = nullptr;
            --open_close_depth;
            return init_result;
        }
    }
    --open_close_depth;
    return 0;
}

int avcodec_close(AVCodecContext *avctx)
{
    if (++open_close_depth != 1) {
        av_log(avctx, AV_LOG_ERROR, "insufficient thread locking around avcodec_open/close()\n");
        --open_close_depth;
        return -1;
    }
    require_open(avctx, "avcodec_close");
    // The codec's close runs while priv_data still exists; freeing that first would leave the
    // callback without its state.
    if (avctx->codec->close)
        avctx->codec->close(avctx);
    av_freep(&avctx->internal_buffer);
    avctx->internal_buffer_count = 0;
    av_freep(&avctx->priv_data);
    // The context itself is not freed and can be opened again. A second close without that aborts
    // in require_open.
    avctx->codec = nullptr;
    --open_close_depth;
    return 0;
}

int avcodec_decode_audio2(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr, uint8_t *buf,
                          int buf_size)
{
    require_open(avctx, "avcodec_decode_audio2");
    // Empty input ends here unless the codec has the delay flag; such a codec gets the call, so it
    // can hand out output it still holds.
    if (!(avctx->codec->capabilities & CODEC_CAP_DELAY) && buf_size == 0) {
        *frame_size_ptr = 0;
        return 0;
    }
    // Read before decoding, because the codec overwrites the same variable with its output size.
    const int64_t capacity = *frame_size_ptr;
    if (capacity < AVCODEC_MAX_AUDIO_FRAME_SIZE) {
        av_log(avctx, AV_LOG_ERROR, "buffer smaller than AVCODEC_MAX_AUDIO_FRAME_SIZE\n");
        return -1;
    }
    // Two bytes per sample: 2 channels of 1152 samples need 4608 bytes.
    if (capacity < FF_MIN_BUFFER_SIZE ||
        capacity < static_cast<int64_t>(avctx->channels) * avctx->frame_size * 2) {
        av_log(avctx, AV_LOG_ERROR, "buffer %d too small\n", *frame_size_ptr);
        return -1;
    }
    // The codec gets the caller's own pointer: the buffer size on entry, the
    // bytes written on return.
    const int result = avctx->codec->decode(avctx, samples, frame_size_ptr, buf, buf_size);
    // Failed decodes are counted as well.
    avctx->frame_number++;
    return result;
}

int avcodec_decode_audio(AVCodecContext *avctx, int16_t *samples, int *frame_size_ptr, uint8_t *buf,
                         int buf_size)
{
    *frame_size_ptr = AVCODEC_MAX_AUDIO_FRAME_SIZE;
    // The caller passes no size here, so samples must really have room for
    // AVCODEC_MAX_AUDIO_FRAME_SIZE bytes.
    return avcodec_decode_audio2(avctx, samples, frame_size_ptr, buf, buf_size);
}

int av_get_bits_per_sample(enum CodecID codec_id)
{
    // audio_frame_samples divides by this: 4096 bytes of 16-bit stereo are 4096 * 8 / (16 * 2) =
    // 1024 samples. On 0 it falls back to the bit rate.
    switch (codec_id_of(&codec_id)) {
    case CODEC_ID_PCM_S8:
    case CODEC_ID_PCM_U8:
    case CODEC_ID_PCM_ALAW:
    case CODEC_ID_PCM_MULAW: return 8;
    case CODEC_ID_PCM_S16BE:
    case CODEC_ID_PCM_S16LE:
    case CODEC_ID_PCM_U16BE:
    case CODEC_ID_PCM_U16LE: return 16;
    default: return 0;
    }
}
