// The input format "flac_decore": probe, header, packets, close, seek and
// timestamps. FLAC is decoded here, inside the demuxer; every packet it hands
// the host already holds interleaved PCM for the pass-through codec.
#include <math.h>
#include <string.h>

#include "flac_decore.h"
#include "flac_plugin.h"

namespace {

// A probe buffer of this size or less never scores: too short to be worth
// claiming.
constexpr int kLeastProbeSize = 1025;
constexpr int kExtensionScore = 55;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// Extension tokens longer than this are compared by their first 31 characters.
constexpr size_t kTokenCapacity = 32;

// ASCII letters only, so the answer never depends on the locale.
bool equal_ignoring_ascii_case(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// Truncation toward zero; NaN and values outside the int64_t range, which
// the cast would leave undefined, become the most negative value.
int64_t truncate_to_int64(double value)
{
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

flac_format_priv_s *priv_of(AVFormatContext *s)
{
    return static_cast<flac_format_priv_s *>(s->priv_data);
}

int flac_probe(AVProbeData *p)
{
    const int extension_score = match_ext(p->filename, "flac") ? kExtensionScore : 0;
    if (p->buf_size < kLeastProbeSize)
        return 0;
    if (memcmp(p->buf, "fLaC", 4) == 0)
        return AVPROBE_SCORE_MAX;
    return extension_score;
}

// Finishes and deletes the decoder, then the byte source it reads through,
// and leaves the private record empty.
void release_decoder(flac_format_priv_s *priv)
{
    if (priv->decore != nullptr) {
        priv->decore->finish();
        delete priv->decore;
        priv->decore = nullptr;
    }
    delete priv->io;
    priv->io = nullptr;
}

// The host never calls read_close after a failed header read: whatever the
// reader built goes before it answers.
int fail_header(AVFormatContext *s, int error)
{
    release_decoder(priv_of(s));
    return error;
}

int flac_decore_read_header(AVFormatContext *s, AVFormatParameters *)
{
    flac_format_priv_s *priv = priv_of(s);
    priv->first_packet = 1;
    priv->pending_frame = 0;
    priv->seek_failed = 0;

    // Rewinds the byte context: decoding starts at the first byte wherever
    // probing left it.
    priv->io = new flac_io(&s->pb, 0);
    priv->decore = new flac_decore(priv->io);
    flac_decore *decore = priv->decore;
    // Opening writes the Vorbis-comment tags into this context.
    decore->m_format_ctx = s;
    if (decore->open() < 0)
        return fail_header(s, -1);
    // STREAMINFO always declares at least one channel; none means the block
    // was missing and nothing describes the stream.
    if (decore->m_sample_rate == 0 && decore->m_channels == 0)
        return fail_header(s, -1);

    AVStream *st = av_new_stream(s, 0);
    if (st == nullptr)
        return fail_header(s, -12);
    st->codec->codec_type = CODEC_TYPE_AUDIO;
    flac_set_codec_id(&st->codec->codec_id, CODEC_ID_FLAC_DECORE);
    st->need_parsing = AVSTREAM_PARSE_FULL;
    // Four bytes and no terminator: the rest of the field stays as the host made it.
    memcpy(st->codec->codec_name, "flac", 4);
    st->codec->channels = static_cast<int>(decore->m_channels);
    st->codec->sample_rate = static_cast<int>(decore->m_sample_rate);
    st->id = 1;
    st->start_time = 0;

    s->duration = truncate_to_int64(static_cast<double>(kMicrosecondsPerSecond) * decore->m_duration);
    // FLAC's limits on rate, depth and channels keep this below 2^31.
    s->bit_rate = st->codec->sample_rate * static_cast<int>(decore->m_bits_per_sample) *
                  st->codec->channels;
    return 0;
}

int flac_decore_read_packet(AVFormatContext *s, AVPacket *pkt)
{
    flac_format_priv_s *priv = priv_of(s);
    flac_decore *decore = priv->decore;
    // Only the first read after the header reports decoding errors; later
    // ones just stop the decoder.
    if (priv->first_packet)
        priv->first_packet = 0;
    else
        decore->suppress_errors_ = true;

    if (priv->seek_failed)
        return -1;
    if (priv->pending_frame) {
        // The seek left the frame holding its target sample in the buffer.
        priv->pending_frame = 0;
    } else {
        // libFLAC reads ahead and may hand over several frames in one step;
        // the step keeps them all so none is lost at the end of the file.
        decore->begin_step();
        const bool decoded = decore->process_single();
        decore->end_step();
        if (!decoded)
            return -1;
        if (decore->frames_in_step() == 0)
            return -1;
    }

    if (av_new_packet(pkt, decore->m_pcm_size) < 0)
        return -5;
    pkt->size = decore->m_pcm_size;
    memcpy(pkt->data, decore->m_pdata_pcm, static_cast<size_t>(decore->m_pcm_size));
    return pkt->size;
}

// Safe after a failed header read too, which left the record empty.
int flac_decore_read_close(AVFormatContext *s)
{
    release_decoder(priv_of(s));
    return 0;
}

int flac_decore_read_seek(AVFormatContext *s, int, int64_t timestamp, int)
{
    flac_format_priv_s *priv = priv_of(s);
    flac_decore *decore = priv->decore;
    decore->suppress_errors_ = false;

    // There is only one stream, whatever index the host passes.
    AVStream *st = s->streams[0];
    const int64_t t_us = av_rescale(timestamp, kMicrosecondsPerSecond * st->time_base.num,
                                    static_cast<int64_t>(st->time_base.den));
    const double x = static_cast<double>(t_us) / static_cast<double>(s->duration) *
                         static_cast<double>(decore->m_total_samples) +
                     0.5;
    int64_t target = truncate_to_int64(floor(x));
    // Negative, unrepresentable and past-the-end targets all go to the start.
    if (!(decore->m_total_samples > static_cast<uint64_t>(target)))
        target = 0;

    // libFLAC hands the frame holding the target to the write callback while
    // seeking; the step keeps it for the next packet read.
    decore->begin_step();
    const bool sought = decore->seek_absolute(static_cast<FLAC__uint64>(target));
    decore->end_step();
    if (sought) {
        priv->pending_frame = decore->frames_in_step() > 0 ? 1 : 0;
        priv->seek_failed = 0;
    } else {
        // libFLAC refuses every later seek from its seek-error state.
        decore->flush();
        priv->pending_frame = 0;
        priv->seek_failed = 1;
    }

    st->cur_dts = timestamp;
    return 0;
}

int64_t flac_decore_read_pts(AVFormatContext *s, int, int64_t *pos, int64_t)
{
    flac_decore *decore = priv_of(s)->decore;
    const uint32_t sample_rate = decore->get_sample_rate();
    const uint32_t channels = decore->get_channels();
    const uint64_t divisor = static_cast<uint64_t>(sample_rate * channels);
    if (divisor == 0)
        return INT64_MIN;
    const int64_t quotient = *pos / static_cast<int64_t>(divisor);
    const double rounded = floor(static_cast<double>(quotient) + 0.5);
    return truncate_to_int64(rounded / static_cast<double>(sample_rate) *
                             static_cast<double>(kMicrosecondsPerSecond));
}

// Built at compile time, so loading the library runs no code; fields follow
// the record's order, the rest stay zero.
constexpr AVInputFormat make_input_format_record()
{
    AVInputFormat format{};
    format.name = "flac_decore";
    format.long_name = "flac decore format";
    format.priv_data_size = sizeof(flac_format_priv_s);
    format.read_probe = flac_probe;
    format.read_header = flac_decore_read_header;
    format.read_packet = flac_decore_read_packet;
    format.read_close = flac_decore_read_close;
    format.read_seek = flac_decore_read_seek;
    format.read_timestamp = flac_decore_read_pts;
    return format;
}

}  // namespace

extern "C" int32_t match_ext(const char *filename, const char *extensions)
{
    if (filename == nullptr)
        return 0;
    const char *dot = strrchr(filename, '.');
    if (dot == nullptr)
        return 0;
    const char *extension = dot + 1;

    const char *p = extensions;
    char token[kTokenCapacity];
    for (;;) {
        size_t length = 0;
        while (*p != ',' && *p != '\0' && length < kTokenCapacity - 1)
            token[length++] = *p++;
        token[length] = '\0';
        if (equal_ignoring_ascii_case(token, extension))
            return 1;
        if (*p == '\0')
            return 0;
        // Steps over the comma, or over the character that cut a long token.
        ++p;
    }
}

AVInputFormat flac_stream_decore_format = make_input_format_record();
