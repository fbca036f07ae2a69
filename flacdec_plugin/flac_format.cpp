// The input format "flac_decore": probe, header, packets, close, seek and
// timestamps. FLAC is decoded here, inside the demuxer; every packet it hands
// the host already holds interleaved PCM for the pass-through codec.
//
// Packet reads answer the packet's size, or:
//   -1                   the clean end of the stream;
//   AVERROR_INVALIDDATA  damaged data (lost sync, a bad frame header, a frame
//                        CRC mismatch, an unparseable stream), a stream that
//                        ends short of the total its STREAMINFO declares (a
//                        cut file), every other libFLAC state but the end of
//                        the stream, and every read after a failed seek until
//                        a seek succeeds;
//   AVERROR_NOTSUPP      a frame whose sample rate, channel count or depth
//                        differs from STREAMINFO, or a depth other than 8 and
//                        16 bits;
//   AVERROR_IO           the byte source failed (a read error of the host),
//                        or the packet could not be allocated;
//   AVERROR_NOMEM        no room for a decoded frame, and libFLAC out of
//                        memory (its memory-allocation state, or a seek that
//                        failed for want of memory), for every later read
//                        too: the decoder is not used again.
// Hosts of this generation take any negative answer as the end; a careful one
// can tell why reading stopped.
#include <limits.h>
#include <math.h>
#include <string.h>

#include <new>

#include "flac_decore.h"
#include "flac_plugin.h"
#include "mul_div.h"

namespace {

// The smallest probe buffer that can score: 1,024 bytes or fewer (and a
// negative size) always give 0, even with the signature or the extension;
// 1,025 bytes score.
constexpr int kLeastProbeSize = 1025;
constexpr int kExtensionScore = 55;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// FLAC counts samples in 36 bits: no target beyond this can exist.
constexpr int64_t kMaxSampleNumber = (int64_t(1) << 36) - 1;

// Room for a token of the extension list: 31 characters and the NUL. Of a
// longer token only the first 31 characters are compared; the 32nd is
// stepped over unread, and what follows it up to the next comma or the end of
// the list is compared as a token of its own (an empty one when the token has
// exactly 32 characters, which matches a name ending in a dot).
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

// The matcher behind the exported match_ext. The probe calls it directly:
// through the exported name it would reach the host's libavformat copy.
int32_t match_extension(const char *filename, const char *extensions)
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
        // Steps over the comma, or over the 32nd character of a long token.
        ++p;
    }
}

flac_format_priv_s *priv_of(AVFormatContext *s)
{
    return static_cast<flac_format_priv_s *>(s->priv_data);
}

// Deletes the decoder, then the byte source it reads from, and empties the
// record.
void release_objects(flac_format_priv_s *priv)
{
    if (priv->decore != nullptr) {
        // Out of memory, libFLAC++ has no decoder to finish, and finish()
        // would hand libFLAC the missing one.
        if (priv->decore->is_valid())
            priv->decore->finish();
        delete priv->decore;
        priv->decore = nullptr;
    }
    delete priv->io;
    priv->io = nullptr;
}

// A host never calls read_close after a failed read_header: whatever was
// built goes here, before the failure is answered.
int fail_header(flac_format_priv_s *priv, int result)
{
    release_objects(priv);
    return result;
}

// Bytes of one interleaved sample (all channels) in the packets.
int sample_bytes_of(const flac_decore *decore)
{
    return static_cast<int>(decore->m_channels * (decore->m_bits_per_sample / 8));
}

// The sample `sample` in the stream's time base, rounded to nearest.
int64_t stream_time_of(uint64_t sample, AVRational time_base, uint32_t sample_rate)
{
    return av_rescale(static_cast<int64_t>(sample), time_base.den,
                      static_cast<int64_t>(sample_rate) * time_base.num);
}

bool usable_time_base(AVRational time_base, uint32_t sample_rate)
{
    return time_base.num > 0 && time_base.den > 0 && sample_rate > 0;
}

// Most samples one packet may hold so that its duration, an int in the
// stream's time base, cannot overflow.
int64_t samples_with_representable_duration(AVRational time_base, uint32_t sample_rate)
{
    // A tick is rate × num ÷ den samples; a 32-bit rate times a positive
    // 31-bit numerator fits 64 bits.
    const uint64_t rate_by_num = static_cast<uint64_t>(sample_rate) * static_cast<uint64_t>(time_base.num);
    uint64_t samples;
    if (!portable::mul_div_u64(INT_MAX - 1, rate_by_num, static_cast<uint64_t>(time_base.den),
                               portable::Rounding::down, &samples) ||
        samples > INT_MAX)
        return INT_MAX;
    return samples < 1 ? 1 : static_cast<int64_t>(samples);
}

// pts and dts are the packet's first sample in the stream's time base as the
// host has it now; the duration is the difference of the rescaled ends, so
// durations add up to the next packet's pts exactly.
void set_timestamps(AVPacket *pkt, AVRational time_base, uint32_t sample_rate, uint64_t first,
                    int64_t samples)
{
    if (!usable_time_base(time_base, sample_rate))
        return;
    const int64_t start = stream_time_of(first, time_base, sample_rate);
    const int64_t end = stream_time_of(first + static_cast<uint64_t>(samples), time_base, sample_rate);
    pkt->pts = start;
    pkt->dts = start;
    pkt->duration = end - start > INT_MAX ? INT_MAX : static_cast<int>(end - start);
}

// The answer of a packet read whose decode step gave no frame: -1 only at
// the clean end. A stream that ends before the total its STREAMINFO
// declares was cut, even when the cut fell between two frames.
int end_or_failure(const flac_format_priv_s *priv)
{
    const flac_decore *decore = priv->decore;
    if (decore->failure() != 0)
        return decore->failure();
    if (decore->out_of_memory())
        return AVERROR_NOMEM;
    if (decore->get_state() != FLAC__STREAM_DECODER_END_OF_STREAM)
        return AVERROR_INVALIDDATA;
    if (decore->m_total_samples > 0 && priv->next_sample < decore->m_total_samples)
        return AVERROR_INVALIDDATA;
    return -1;
}

// The sample a timestamp in the stream's time base names, rounded to
// nearest; -1 for a negative timestamp, INT64_MAX beyond any FLAC stream,
// INT64_MIN when the time base or the rate give no answer.
int64_t target_sample_of(int64_t timestamp, AVRational time_base, uint32_t sample_rate)
{
    if (!usable_time_base(time_base, sample_rate))
        return INT64_MIN;
    if (timestamp < 0)
        return -1;
    const int64_t scale = static_cast<int64_t>(sample_rate) * time_base.num;
    // av_rescale's answer would not fit: far past any stream's end.
    if (timestamp / time_base.den + 1 > INT64_MAX / scale)
        return INT64_MAX;
    const int64_t target = av_rescale(timestamp, scale, time_base.den);
    return target > kMaxSampleNumber ? INT64_MAX : target;
}

int flac_probe(AVProbeData *p)
{
    const int extension_score = match_extension(p->filename, "flac") ? kExtensionScore : 0;
    if (p->buf_size < kLeastProbeSize)
        return 0;
    if (memcmp(p->buf, "fLaC", 4) == 0)
        return AVPROBE_SCORE_MAX;
    return extension_score;
}

int flac_decore_read_header(AVFormatContext *s, AVFormatParameters *)
{
    flac_format_priv_s *priv = priv_of(s);
    *priv = flac_format_priv_s{};
    priv->first_packet = 1;

    try {
        // Rewinds the byte context: decoding starts at the first byte wherever
        // probing left it.
        priv->io = new flac_io(&s->pb, 0);
        priv->decore = new flac_decore(priv->io);
    } catch (const std::bad_alloc &) {
        // No exception may cross the host's C code.
        return fail_header(priv, AVERROR_NOMEM);
    }
    flac_decore *decore = priv->decore;
    // Opening writes the Vorbis-comment tags into this context.
    decore->m_format_ctx = s;
    if (decore->open() < 0)
        return fail_header(priv, decore->out_of_memory() ? AVERROR_NOMEM : -1);
    // STREAMINFO always declares at least one channel; none means the block
    // was missing and nothing describes the stream.
    if (decore->m_sample_rate == 0 && decore->m_channels == 0)
        return fail_header(priv, -1);

    AVStream *st = av_new_stream(s, 0);
    if (st == nullptr)
        return fail_header(priv, AVERROR_NOMEM);
    st->codec->codec_type = CODEC_TYPE_AUDIO;
    flac_set_codec_id(&st->codec->codec_id, CODEC_ID_FLAC_DECORE);
    st->need_parsing = AVSTREAM_PARSE_FULL;
    // Four bytes and no terminator: the rest of the field stays as the host made it.
    memcpy(st->codec->codec_name, "flac", 4);
    st->codec->channels = static_cast<int>(decore->m_channels);
    st->codec->sample_rate = static_cast<int>(decore->m_sample_rate);
    // The two packet layouts: unsigned 8-bit or signed 16-bit samples; the
    // codec reads the depth to widen 8-bit ones, and its output is signed
    // 16-bit either way (sample_fmt stays the host's S16). Other depths give
    // no packets, and the field stays as the host made it.
    if (decore->m_bits_per_sample == 8 || decore->m_bits_per_sample == 16)
        st->codec->bits_per_sample = static_cast<int>(decore->m_bits_per_sample);
    st->id = 1;
    st->start_time = 0;
    // Players read the length from the stream as well as from the format.
    st->duration = decore->m_total_samples > 0 && usable_time_base(st->time_base, decore->m_sample_rate)
                       ? stream_time_of(decore->m_total_samples, st->time_base, decore->m_sample_rate)
                       : AV_NOPTS_VALUE;

    s->duration = truncate_to_int64(static_cast<double>(kMicrosecondsPerSecond) * decore->m_duration);
    // FLAC's limits on rate, depth and channels keep this below 2^31.
    s->bit_rate = st->codec->sample_rate * static_cast<int>(decore->m_bits_per_sample) * st->codec->channels;
    // Players show the codec's bit rate.
    st->codec->bit_rate = s->bit_rate;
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
        return priv->seek_failed;
    if (priv->pcm_left == 0) {
        // libFLAC reads ahead and may hand over several frames in one step;
        // the step keeps them all so none is lost at the end of the file.
        const bool decoded = decore->process_step();
        if (!decoded || decore->frames_in_step() == 0)
            return end_or_failure(priv);
        priv->pcm_left = decore->m_pcm_size;
    }

    // No packet outgrows the audio buffer a host decodes it into; a larger
    // step leaves in several packets of whole samples.
    const int sample_bytes = sample_bytes_of(decore);
    if (sample_bytes <= 0)
        return AVERROR_INVALIDDATA;
    const AVRational time_base = s->streams[0]->time_base;
    int64_t samples = priv->pcm_left / sample_bytes;
    // The codec widens 8-bit samples to 16 bits: such a packet takes twice
    // its size in that buffer.
    const int decoded_sample_bytes = decore->m_bits_per_sample == 8 ? 2 * sample_bytes : sample_bytes;
    const int64_t fits_buffer = AVCODEC_MAX_AUDIO_FRAME_SIZE / decoded_sample_bytes;
    if (samples > fits_buffer)
        samples = fits_buffer;
    if (usable_time_base(time_base, decore->m_sample_rate)) {
        const int64_t fits_duration = samples_with_representable_duration(time_base, decore->m_sample_rate);
        if (samples > fits_duration)
            samples = fits_duration;
    }
    const int size = static_cast<int>(samples) * sample_bytes;

    if (av_new_packet(pkt, size) < 0)
        return AVERROR_IO;
    pkt->size = size;
    memcpy(pkt->data, decore->m_pdata_pcm + (decore->m_pcm_size - priv->pcm_left), static_cast<size_t>(size));
    set_timestamps(pkt, time_base, decore->m_sample_rate, priv->next_sample, samples);
    priv->next_sample += static_cast<uint64_t>(samples);
    priv->pcm_left -= size;
    return size;
}

// Also safe on a record the header reader emptied.
int flac_decore_read_close(AVFormatContext *s)
{
    release_objects(priv_of(s));
    return 0;
}

int flac_decore_read_seek(AVFormatContext *s, int, int64_t timestamp, int)
{
    flac_format_priv_s *priv = priv_of(s);
    flac_decore *decore = priv->decore;
    decore->suppress_errors_ = false;

    // There is only one stream, whatever index the host passes. The sample
    // comes straight from the timestamp: with the time base 1/rate, timestamp
    // T is sample T at every rate.
    AVStream *st = s->streams[0];
    const uint64_t total = decore->m_total_samples;
    int64_t target = target_sample_of(timestamp, st->time_base, decore->m_sample_rate);
    bool reachable = true;
    if (total > 0) {
        // Negative, unrepresentable and past-the-end targets all go to the start.
        if (!(total > static_cast<uint64_t>(target)))
            target = 0;
    } else if (target < 0) {
        target = 0;
    } else if (target > kMaxSampleNumber) {
        reachable = false;
    }
    // Without a declared total, libFLAC searches for the target and fails
    // past the real end.

    bool sought = false;
    // The frame holding the target stays for the next packet read. Out of
    // memory the decoder stays so: no seek, no flush.
    if (reachable && !decore->out_of_memory())
        sought = decore->seek_step(static_cast<FLAC__uint64>(target));
    if (sought) {
        priv->pcm_left = decore->frames_in_step() > 0 ? decore->m_pcm_size : 0;
        priv->next_sample = static_cast<uint64_t>(target);
        priv->seek_failed = 0;
        decore->clear_failure();
    } else if (decore->out_of_memory()) {
        priv->pcm_left = 0;
        priv->seek_failed = AVERROR_NOMEM;
    } else {
        // libFLAC refuses every later seek from its seek-error state.
        decore->flush();
        priv->pcm_left = 0;
        priv->seek_failed = AVERROR_INVALIDDATA;
    }

    st->cur_dts = timestamp;
    return 0;
}

// A position converts by the rate and channels libFLAC reports, which are
// those of the last frame it decoded, not by STREAMINFO's figures, which the
// stream header, the packet timestamps and the seek targets use. The write
// callback accepts only frames that agree with STREAMINFO, so once a frame
// has been decoded both give the same answer; before the first frame libFLAC
// reports no rate and the answer is INT64_MIN, no timestamp, rather than one
// from figures no frame has confirmed yet.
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
    return match_extension(filename, extensions);
}

AVInputFormat flac_stream_decore_format = make_input_format_record();
