// flac_decore: the plug-in's FLAC decoder over libFLAC++'s stream decoder.
// It pulls bytes from a flac_io, keeps the stream's STREAMINFO, turns every
// accepted frame into interleaved 8- or 16-bit PCM, copies Vorbis-comment tags
// into the owning format context, and carries a small self-test harness.
//
// Two sticky flags record trouble instead of exceptions:
// - m_stop, set by every libFLAC error callback: every later read and frame
//   is refused, also across seeks.
// - error_flag_, set by a failed byte-source seek or position and by an error
//   callback that is not suppressed: seeks, tells, length requests and reads
//   are refused.
#ifndef FLACDEC_PLUGIN_FLAC_DECORE_H
#define FLACDEC_PLUGIN_FLAC_DECORE_H

#include <stddef.h>
#include <stdint.h>

#include <FLAC++/decoder.h>

#include "flacIO.h"
#include "flac_host_api.h"

// Second base of the decoder, without virtual functions: the byte source, the
// error state, the shared read routine and the self-test callbacks.
class FLACDEC_EXPORT DecoderCommon {
public:
    DecoderCommon();

    // Reads up to *bytes from io_. CONTINUE with *bytes set to what arrived;
    // END_OF_STREAM at the end of input (io_'s 64-bit test: a known size
    // reached, or a read of an input of unknown size that delivered nothing);
    // ABORT when the error flag is set, when 0 bytes are asked for, or when
    // the source delivered nothing before its end (an I/O failure must not
    // look like a clean end). *bytes is changed only on CONTINUE, and asks the
    // source for at most INT32_MAX bytes.
    FLAC__StreamDecoderReadStatus common_read_callback_(FLAC__byte buffer[], size_t *bytes);

    // Self-test callbacks: progress lines on standard output and a check of
    // the metadata blocks against the expected sequence.
    FLAC__StreamDecoderWriteStatus common_write_callback_(const FLAC__Frame *frame);
    void common_metadata_callback_(const FLAC__StreamMetadata *metadata);
    void common_error_callback_(FLAC__StreamDecoderErrorStatus status);

    uint32_t metadata_index_;
    bool suppress_errors_;
    bool error_flag_;
    flac_io *io_;
};

class FLACDEC_EXPORT flac_decore : public FLAC::Decoder::Stream, public DecoderCommon {
public:
    // PCM buffer capacity a decoder starts with; it grows for larger frames.
    // Over a byte source: 65,535 bytes, until STREAMINFO sizes it for the
    // stream's largest frame.
    static constexpr uint32_t kPcmBufferSize = 65535;
    // Without a byte source: 52 x 65,535 = 3,407,820 bytes, fixed by the
    // decoder's interface. Such a decoder reads no STREAMINFO that could size
    // its buffer, and this is more than three times the largest frame either
    // layout holds, 65,535 samples of 8 channels at 16 bits (1,048,560
    // bytes): any single frame handed to it fits without growing.
    static constexpr uint32_t kDefaultPcmBufferSize = 52 * kPcmBufferSize;

    // Asserts that pflac_io is not null (the process aborts otherwise).
    explicit flac_decore(flac_io *pflac_io);
    // A decoder without a byte source: its byte-source callbacks refuse.
    flac_decore();
    ~flac_decore() override;

    flac_decore(const flac_decore &) = delete;
    flac_decore &operator=(const flac_decore &) = delete;

    // Initialises the decoder base and reads all metadata. 1, or -1 when the
    // base is not valid, does not initialise or the metadata cannot be read.
    int32_t open();

    // True at the end of input, as the byte source's 64-bit test sees it: the
    // position at or past a known size, or a read that ran into the end of an
    // input of unknown size.
    bool if_feof()
    {
        if (io_ == nullptr)
            return true;
        return io_->is_feof64() != 0;
    }

    // Why decoding last stopped short of the end, as a host error code: 0 while
    // nothing failed; AVERROR_INVALIDDATA for damaged data (any libFLAC error
    // callback); AVERROR_NOTSUPP for a frame whose rate, channels or depth
    // differ from STREAMINFO, or a depth other than 8 and 16 bits;
    // AVERROR_IO when the byte source failed; AVERROR_NOMEM when a frame found
    // no room. The first failure is kept until clear_failure.
    int32_t failure() const { return m_failure; }
    void clear_failure() { m_failure = 0; }

    // libFLAC could not allocate the decoder, or memory it needed since: its
    // memory-allocation state, or a seek that failed for want of memory.
    // Such a decoder may have lost its frame buffers and must not decode
    // again (a flush would let it write through them); it stays so.
    bool out_of_memory() const
    {
        return !is_valid() || m_lost_buffers || get_state() == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    }

    // A decode step collects every frame libFLAC hands over inside it (it can
    // hand over several, silence for missing frames first) into the PCM
    // buffer, in order. Outside a step each frame replaces the last one.
    // A step lasts as long as a step_scope; process_step and seek_step are
    // the two steps the demuxer makes.
    class step_scope {
    public:
        explicit step_scope(flac_decore &decoder) : m_decoder(decoder) { m_decoder.begin_step(); }
        ~step_scope() { m_decoder.end_step(); }
        step_scope(const step_scope &) = delete;
        step_scope &operator=(const step_scope &) = delete;

    private:
        flac_decore &m_decoder;
    };
    // process_single as one step: every frame it hands over is kept.
    bool process_step()
    {
        step_scope step(*this);
        return process_single();
    }
    // seek_absolute as one step: libFLAC hands the frame holding the target
    // to the write callback while seeking, and the step keeps it. A seek ends
    // after a bounded amount of reading: one that has read more than
    // kSeekReadFactor times the size the byte source reports, plus
    // kSeekReadAllowance, fails. libFLAC's search trusts the size and the
    // positions it is told, and over a source that misreports them it would
    // otherwise search on without end.
    bool seek_step(FLAC__uint64 sample);
    static constexpr uint64_t kSeekReadFactor = 4;
    static constexpr uint64_t kSeekReadAllowance = uint64_t(1) << 20;
    uint32_t frames_in_step() const { return m_step_frames; }

    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *bytes) override;
    FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) override;
    FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64 *absolute_byte_offset) override;
    FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64 *stream_length) override;
    bool eof_callback() override;
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[]) override;
    void metadata_callback(const FLAC__StreamMetadata *metadata) override;
    void error_callback(FLAC__StreamDecoderErrorStatus status) override;

    // The PCM buffer; aborts the process when there is none.
    unsigned char *GetBufferFillLocation();

    // Copies the value of the first comment named `name` (case-blind) into
    // `dest`, cut to `capacity` bytes with the NUL, never inside a UTF-8
    // sequence. False, `dest` untouched, when there is no such comment or it
    // has no '='.
    bool get_flac_metadata_tag(const FLAC__StreamMetadata *metadata, const char *name, char *dest,
                               size_t capacity);
    template <size_t N>
    bool get_flac_metadata_tag(const FLAC__StreamMetadata *metadata, const char *name, char (&dest)[N])
    {
        return get_flac_metadata_tag(metadata, name, dest, N);
    }

    // Self-test: init, decode to the end, finish, one progress line each.
    bool test_respond();
    // Prints the failure report with the decoder's state; always false.
    bool die(const char *msg = nullptr) const;

    // Zero until STREAMINFO and the first accepted frame set them.
    uint32_t m_min_blocksize = 0;
    uint32_t m_max_blocksize = 0;
    uint32_t m_min_framesize = 0;
    uint32_t m_max_framesize = 0;
    uint32_t m_sample_rate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bits_per_sample = 0;
    uint64_t m_total_samples = 0;
    unsigned char *m_pdata_pcm = nullptr;
    int32_t m_pcm_size = 0;
    bool m_stop = false;
    double m_duration = 0.0;
    AVFormatContext *m_format_ctx = nullptr;
    // Capacity of m_pdata_pcm in bytes.
    uint32_t m_pcm_capacity = 0;
    bool m_step_active = false;
    uint32_t m_step_frames = 0;

private:
    void begin_step();
    void end_step();

    void note_failure(int32_t code)
    {
        if (m_failure == 0)
            m_failure = code;
    }

    int32_t m_failure = 0;
    bool m_lost_buffers = false;
    // While a seek step runs: the bytes it may still read.
    bool m_seek_bounded = false;
    uint64_t m_seek_bytes_left = 0;
    // Makes room for `needed` bytes, keeping the first `keep` bytes. False when
    // the size is beyond what any valid step needs.
    bool reserve_pcm(size_t needed, size_t keep);
};

// Fills the self-test's expected metadata sequence (at most 8 blocks, which
// must outlive the check). Reachable from builds that link the decoder's
// sources; the plug-in library does not export it.
__attribute__((visibility("hidden"))) void
flac_decore_set_expected_metadata(const FLAC__StreamMetadata *const *blocks, uint32_t count);

#endif
