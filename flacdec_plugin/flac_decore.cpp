#include "flac_decore.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <FLAC/metadata.h>

namespace {

// The two assertion reports are fixed texts: the file name and the line
// numbers 205 and 289 belong to each message, which is what hosts and tests
// match. They are not where the checks stand in this file and do not move
// when the file is edited.
constexpr const char kAssertFile[] = "flacdec_plugin/flac_decore.cpp";
constexpr unsigned kByteSourceAssertLine = 205;
constexpr unsigned kPcmBufferAssertLine = 289;

// With 205 and "pflac_io != NULL" the report reads: flacdec_plugin/flac_decore.cpp:205: failed
// assertion `pflac_io != NULL'.
[[noreturn]] void fail_assertion(unsigned line, const char *expression)
{
    fprintf(stderr, "%s:%u: failed assertion `%s'\n", kAssertFile, line, expression);
    // abort need not flush stdio, and a host may have given stderr a buffer, so the text is pushed
    // out first.
    fflush(stderr);
    abort();
}

// The self-test's expected metadata blocks, filled only through
// flac_decore_set_expected_metadata.
constexpr uint32_t kMaxExpectedBlocks = 8;
// The pointers are borrowed, so the blocks must live as long as decoders compare against them.
// Until the setter is called the count is 0, and the first block compared is reported as one too
// many.
const FLAC__StreamMetadata *expected_metadata_sequence_[kMaxExpectedBlocks];
uint32_t num_expected_;

// The byte source's Read takes a 32-bit count, the host an int.
constexpr size_t kMaxReadCount = INT32_MAX;

// What one decode step can need: up to 50 frames of silence libFLAC inserts
// for missing frames, then the frame itself, each at most 65,535 samples of 8
// channels at 16 bits. Anything larger is refused rather than allocated.
constexpr size_t kMaxFrameBytes = size_t(65535) * 8 * 2;
// 51 * 1,048,560 = 53,476,560 bytes, which fits both the 32-bit m_pcm_capacity and the signed
// m_pcm_size; the narrowing casts further down depend on this limit.
constexpr size_t kMaxStepBytes = 51 * kMaxFrameBytes;

// DATE and TRACKNUMBER are numbers; longer values are cut before conversion.
constexpr size_t kNumberScratchSize = 64;

const char *error_status_name(FLAC__StreamDecoderErrorStatus status)
{
    // The unsigned comparison also catches negative values, so the string table is indexed only up
    // to BAD_METADATA.
    if (static_cast<unsigned>(status) > FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA)
        return "unknown error status";
    return FLAC__StreamDecoderErrorStatusString[status];
}

void print_error_status(FLAC__StreamDecoderErrorStatus status)
{
    printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
           error_status_name(status));
}

// atoi's reading (white space, sign, digits), saturating at the 32-bit limits.
int32_t number_of(const char *text)
{
    // strtol stops at the first character that is no digit: "2004-05-01" gives 2004, "3/12" gives
    // 3, and text without a leading number gives 0. Where long has 64 bits the comparisons below
    // do the saturating; where it has 32, strtol has already done it.
    const long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Largest length <= `limit` that does not end inside a UTF-8 sequence of `text`.
size_t utf8_cut(const FLAC__byte *text, size_t limit)
{
    // text[cut] is the first byte left out, so text[limit] must be readable. If it is a
    // continuation byte the cut lies inside a character and moves back to that character's lead
    // byte, at most three steps since a sequence has at most four bytes. For "abc" followed by C3
    // A9 and a limit of 4, text[4] is A9, the cut moves to 3, and the whole two-byte character is
    // dropped.
    size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && (text[cut] & 0xC0) == 0x80; ++back)
        --cut;
    // Not a sequence that starts within reach: the bytes are not UTF-8.
    if ((text[cut] & 0xC0) == 0x80)
        return limit;
    return cut;
}

// 8-bit output is unsigned: the low 8 bits of the sample plus 128.
unsigned char unsigned_8(FLAC__int32 sample)
{
    // Unsigned arithmetic keeps the sum defined for any sample: -128 becomes 0, 0 becomes 128 and
    // 127 becomes 255.
    return static_cast<unsigned char>(static_cast<uint32_t>(sample) + 128u);
}

// 16-bit output is the low 16 bits of the sample, little-endian.
void put_16(unsigned char *out, FLAC__int32 sample)
{
    const uint32_t bits = static_cast<uint32_t>(sample);
    // Written byte by byte, the result depends neither on the machine's byte order nor on the
    // alignment of out: -2 is stored as FE FF.
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
}

// Mono and stereo, nearly every stream, get loops the compiler can vectorise.
void interleave_8(unsigned char *out, const FLAC__int32 *const in[], uint32_t samples, uint32_t channels)
{
    if (channels == 1) {
        const FLAC__int32 *mono = in[0];
        for (uint32_t i = 0; i < samples; ++i)
            out[i] = unsigned_8(mono[i]);
    } else if (channels == 2) {
        const FLAC__int32 *left = in[0];
        const FLAC__int32 *right = in[1];
        for (uint32_t i = 0; i < samples; ++i) {
            out[2 * i] = unsigned_8(left[i]);
            out[2 * i + 1] = unsigned_8(right[i]);
        }
    } else {
        // The channel loop is the inner one, so all channels of one sample are written before the
        // next sample starts.
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = unsigned_8(in[c][i]);
    }
}

// The caller must have reserved samples * channels * 2 bytes. In stereo, sample 3 has its left
// value at byte 12 and its right value at byte 14.
void interleave_16(unsigned char *out, const FLAC__int32 *const in[], uint32_t samples, uint32_t channels)
{
    if (channels == 1) {
        const FLAC__int32 *mono = in[0];
        for (uint32_t i = 0; i < samples; ++i)
            put_16(out + 2 * i, mono[i]);
    } else if (channels == 2) {
        const FLAC__int32 *left = in[0];
        const FLAC__int32 *right = in[1];
        for (uint32_t i = 0; i < samples; ++i) {
            put_16(out + 4 * i, left[i]);
            put_16(out + 4 * i + 2, right[i]);
        }
    } else {
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t c = 0; c < channels; ++c, out += 2)
                put_16(out, in[c][i]);
    }
}

bool is_first_frame(const FLAC__FrameHeader &header)
{
    // A header carries either a frame number or a sample number, and number is a union, so
    // number_type decides which member may be read.
    if (header.number_type == FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER)
        return header.number.frame_number == 0;
    return header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && header.number.sample_number == 0;
}

}  // namespace

// Only the pointers are copied. A null list empties the table and a count of 10 is cut to 8; slots
// past the count are cleared, so no pointer from an earlier call stays behind.
void flac_decore_set_expected_metadata(const FLAC__StreamMetadata *const *blocks, uint32_t count)
{
    if (blocks == nullptr || count > kMaxExpectedBlocks)
        count = blocks == nullptr ? 0 : kMaxExpectedBlocks;
    for (uint32_t i = 0; i < kMaxExpectedBlocks; ++i)
        expected_metadata_sequence_[i] = i < count ? blocks[i] : nullptr;
    num_expected_ = count;
}

// ---------------------------------------------------------------------------
// DecoderCommon

DecoderCommon::DecoderCommon() : metadata_index_(0), suppress_errors_(false), error_flag_(false), io_(nullptr)
{}

// Sets *bytes only when it answers CONTINUE; otherwise the requested count is still there, which
// read_callback corrects at the end of the stream.
FLAC__StreamDecoderReadStatus DecoderCommon::common_read_callback_(FLAC__byte buffer[], size_t *bytes)
{
    if (error_flag_ || io_ == nullptr)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (io_->is_feof64())
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    // A request for no bytes could never make progress, so it stops decoding instead of being
    // repeated.
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

    const uint32_t wanted = static_cast<uint32_t>(*bytes > kMaxReadCount ? kMaxReadCount : *bytes);
    uint32_t delivered = 0;
    io_->Read(buffer, wanted, &delivered);
    // Keeps the count reported to libFLAC within the room it offered.
    if (delivered > wanted)
        delivered = wanted;
    if (delivered > 0) {
        *bytes = delivered;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    // Nothing came: only a fresh size tells the end from a failure.
    io_->GetSize64();
    // With a remembered size of 1000 and the position at 800, the first check said there was more.
    // If the file now ends at 800, the fresh size makes this the end; if it is still 1000, the
    // read failed and the answer is ABORT.
    if (io_->is_feof64())
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

// Stores no samples: it reports progress at the first frame and answers whether decoding may go
// on.
FLAC__StreamDecoderWriteStatus DecoderCommon::common_write_callback_(const FLAC__Frame *frame)
{
    if (error_flag_)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (is_first_frame(frame->header)) {
        printf("content... ");
        fflush(stdout);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecoderCommon::common_metadata_callback_(const FLAC__StreamMetadata *metadata)
{
    if (error_flag_)
        return;
    printf("%d... ", static_cast<int>(metadata_index_));
    fflush(stdout);
    // Checked before the table is indexed; as num_expected_ is at most 8, the index below stays
    // inside the table.
    if (metadata_index_ >= num_expected_) {
        printf("ERROR: %s\n", "got more metadata blocks than expected");
        error_flag_ = true;
    } else {
        const FLAC__StreamMetadata *expected = expected_metadata_sequence_[metadata_index_];
        if (expected == nullptr || !FLAC__metadata_object_is_equal(expected, metadata)) {
            printf("ERROR: %s\n", "metadata block mismatch");
            error_flag_ = true;
        }
    }
    // Advances after a mismatch as well, but error_flag_ then makes later calls return at the top,
    // so only the first difference is reported.
    metadata_index_++;
}

void DecoderCommon::common_error_callback_(FLAC__StreamDecoderErrorStatus status)
{
    if (suppress_errors_)
        return;
    print_error_status(status);
    error_flag_ = true;
}

// ---------------------------------------------------------------------------
// flac_decore: construction and the byte-source callbacks

flac_decore::flac_decore(flac_io *pflac_io)
{
    // Checked before the buffer is allocated. The byte source is borrowed: the destructor below
    // frees only the PCM buffer.
    if (pflac_io == nullptr)
        fail_assertion(kByteSourceAssertLine, "pflac_io != NULL");
    m_pdata_pcm = new unsigned char[kPcmBufferSize];
    m_pcm_capacity = kPcmBufferSize;
    io_ = pflac_io;
}

// Leaves io_ null, so the read, seek, tell and length callbacks refuse until a byte source is set.
flac_decore::flac_decore()
{
    m_pdata_pcm = new unsigned char[kDefaultPcmBufferSize];
    m_pcm_capacity = kDefaultPcmBufferSize;
}

flac_decore::~flac_decore()
{
    delete[] m_pdata_pcm;
}

int32_t flac_decore::open()
{
    // An invalid decoder has no libFLAC instance, which libFLAC's setters
    // would dereference: ask first.
    if (!is_valid())
        return -1;
    // Has to come before init, as libFLAC takes settings only while uninitialised. STREAMINFO is
    // delivered by default; comments must be asked for.
    set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (init() != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return -1;
    // Runs metadata_callback, so the stream's format and the host's tag fields are filled in
    // before the first frame is decoded.
    if (!process_until_end_of_metadata())
        return -1;
    return 1;
}

FLAC__StreamDecoderReadStatus flac_decore::read_callback(FLAC__byte buffer[], size_t *bytes)
{
    // This abort and the one for an exhausted seek record no failure here; only one coming from
    // the byte source is noted as an I/O error.
    if (m_stop)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // A seek that has read its fill is given up; seek_step reports it failed.
    if (m_seek_bounded && m_seek_bytes_left == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // Bytes delivered during a seek come off its budget, clamped at 0: with 100 left, a read of
    // 8192 leaves 0, where a plain unsigned subtraction would wrap to a huge budget.
    const FLAC__StreamDecoderReadStatus status = common_read_callback_(buffer, bytes);
    // libFLAC reads the count even at the end; an unchanged one would make it
    // decode bytes that were never read.
    if (status == FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM)
        *bytes = 0;
    else if (status == FLAC__STREAM_DECODER_READ_STATUS_ABORT)
        note_failure(AVERROR_IO);
    else if (m_seek_bounded)
        m_seek_bytes_left -= *bytes < m_seek_bytes_left ? *bytes : m_seek_bytes_left;
    return status;
}

bool flac_decore::seek_step(FLAC__uint64 sample)
{
    step_scope step(*this);
    const int64_t size = io_ == nullptr ? -1 : io_->GetSize64();
    const uint64_t extent = size > 0 ? static_cast<uint64_t>(size) : 0;
    m_seek_bytes_left = extent > (UINT64_MAX - kSeekReadAllowance) / kSeekReadFactor
                            ? UINT64_MAX
                            : kSeekReadFactor * extent + kSeekReadAllowance;
    m_seek_bounded = true;
    errno = 0;
    const bool sought = seek_absolute(sample);
    m_seek_bounded = false;
    // A failed seek ends in libFLAC's seek-error state whatever the cause;
    // an allocation that failed inside it says so through errno only.
    if (!sought && errno == ENOMEM)
        m_lost_buffers = true;
    return sought;
}

FLAC__StreamDecoderSeekStatus flac_decore::seek_callback(FLAC__uint64 absolute_byte_offset)
{
    if (error_flag_ || io_ == nullptr)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    // Offsets above INT64_MAX would turn negative in the cast, so they are refused before Seek64
    // is reached. A failed seek sets error_flag_, since the position is then unknown and later
    // reads could deliver the wrong bytes.
    if (absolute_byte_offset > static_cast<FLAC__uint64>(INT64_MAX) ||
        io_->Seek64(static_cast<int64_t>(absolute_byte_offset), SEEK_SET) < 0) {
        error_flag_ = true;
        note_failure(AVERROR_IO);
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flac_decore::tell_callback(FLAC__uint64 *absolute_byte_offset)
{
    if (error_flag_ || io_ == nullptr)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    const int64_t position = io_->GetPosition64();
    *absolute_byte_offset = static_cast<FLAC__uint64>(position);
    // The offset has already been stored, and -1 reads as a huge unsigned number there, so it
    // counts only when the answer is OK.
    if (position < 0) {
        error_flag_ = true;
        note_failure(AVERROR_IO);
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flac_decore::length_callback(FLAC__uint64 *stream_length)
{
    if (error_flag_ || io_ == nullptr)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    // Unlike a failed seek or tell, a missing length leaves error_flag_ alone: a pipe can still be
    // decoded from front to back.
    const int64_t size = io_->GetSize64();
    // A negative size is unknown (a pipe): no length to offer.
    if (size < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *stream_length = static_cast<FLAC__uint64>(size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

bool flac_decore::eof_callback()
{
    // After an error the input counts as ended, so libFLAC does not go on asking for more.
    if (error_flag_ || io_ == nullptr)
        return true;
    return io_->is_feof64() != 0;
}

void flac_decore::error_callback(FLAC__StreamDecoderErrorStatus status)
{
    // Set before suppress_errors_ is looked at: suppression silences the message and spares
    // error_flag_, but decoding stops either way.
    m_stop = true;
    // Lost sync, a bad header, a CRC mismatch, an unparseable stream: the
    // data is damaged, whichever it was.
    note_failure(AVERROR_INVALIDDATA);
    if (suppress_errors_)
        return;
    print_error_status(status);
    error_flag_ = true;
}

// ---------------------------------------------------------------------------
// Stream information and PCM output

void flac_decore::begin_step()
{
    m_step_active = true;
    // m_pcm_size keeps the previous step's value; write_callback ignores it while the frame count
    // is 0, so the first frame starts at the front of the buffer.
    m_step_frames = 0;
}

void flac_decore::end_step()
{
    // The PCM and its size stay in place to be fetched; only the appending ends.
    m_step_active = false;
}

// Gives the start of the buffer, not the place for the next frame. The pointer goes stale when
// reserve_pcm replaces the buffer.
unsigned char *flac_decore::GetBufferFillLocation()
{
    if (m_pdata_pcm == nullptr)
        fail_assertion(kPcmBufferAssertLine, "m_pdata_pcm != NULL");
    return m_pdata_pcm;
}

// Makes room for needed bytes and carries over the first keep of them. On false the old buffer,
// its contents and its capacity are unchanged. With 16,384 bytes full and another 16,384 to
// append, doubling gives exactly 32,768; the next such frame needs 49,152 and gets 65,536.
bool flac_decore::reserve_pcm(size_t needed, size_t keep)
{
    if (needed <= m_pcm_capacity)
        return true;
    if (needed > kMaxStepBytes)
        return false;
    // Appends within a step grow geometrically; a single frame gets its size.
    size_t capacity = keep > 0 ? 2 * static_cast<size_t>(m_pcm_capacity) : needed;
    if (capacity < needed)
        capacity = needed;
    if (capacity > kMaxStepBytes)
        capacity = kMaxStepBytes;
    // Called from inside libFLAC: a failed allocation refuses, it does not throw.
    unsigned char *grown = new (std::nothrow) unsigned char[capacity];
    if (grown == nullptr)
        return false;
    if (keep > 0)
        memcpy(grown, m_pdata_pcm, keep);
    // Freed only after the copy, and only once the new buffer is known to exist.
    delete[] m_pdata_pcm;
    m_pdata_pcm = grown;
    m_pcm_capacity = static_cast<uint32_t>(capacity);
    return true;
}

FLAC__StreamDecoderWriteStatus flac_decore::write_callback(const FLAC__Frame *frame,
                                                           const FLAC__int32 *const buffer[])
{
    if (m_stop)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const FLAC__FrameHeader &header = frame->header;
    // One PCM buffer has one format, so a frame that departs from STREAMINFO is refused rather
    // than mixed in.
    if (header.sample_rate != m_sample_rate || header.bits_per_sample != m_bits_per_sample ||
        header.channels != m_channels) {
        note_failure(AVERROR_NOTSUPP);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Called here for its check that a buffer exists; the pointer is set again below, because
    // reserve_pcm may move the buffer.
    unsigned char *pcm = GetBufferFillLocation();
    if (m_bits_per_sample != 8 && m_bits_per_sample != 16) {
        note_failure(AVERROR_NOTSUPP);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    const uint32_t blocksize = header.blocksize;
    const uint32_t channels = m_channels;
    // 4096 samples of 16-bit stereo make 4096 * 2 * 2 = 16,384 bytes. The multiplication is done
    // in size_t, and the depth is 8 or 16 by now, so the division is exact.
    const size_t frame_bytes = static_cast<size_t>(blocksize) * channels * (m_bits_per_sample / 8);
    if (frame_bytes == 0) {
        note_failure(AVERROR_INVALIDDATA);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Inside a step every frame is kept after the ones before it.
    const size_t offset = m_step_active && m_step_frames > 0 ? static_cast<size_t>(m_pcm_size) : 0;
    if (!reserve_pcm(offset + frame_bytes, offset)) {
        note_failure(AVERROR_NOMEM);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    pcm = m_pdata_pcm + offset;

    if (m_bits_per_sample == 8)
        interleave_8(pcm, buffer, blocksize, channels);
    else
        interleave_16(pcm, buffer, blocksize, channels);
    // The total for the step so far, not the size of this frame: after two frames of 16,384 bytes
    // it is 32,768.
    m_pcm_size = static_cast<int32_t>(offset + frame_bytes);
    m_step_frames++;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_decore::metadata_callback(const FLAC__StreamMetadata *metadata)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
        m_min_blocksize = info.min_blocksize;
        m_max_blocksize = info.max_blocksize;
        m_min_framesize = info.min_framesize;
        m_max_framesize = info.max_framesize;
        m_sample_rate = info.sample_rate;
        m_channels = info.channels;
        m_bits_per_sample = info.bits_per_sample;
        m_total_samples = info.total_samples;
        // 441,000 samples at 44,100 Hz give 10.0 seconds. FLAC writes a total of 0 when the length
        // is unknown, and the duration is then 0 as well.
        m_duration = static_cast<double>(m_total_samples) / static_cast<double>(m_sample_rate);
        // Size the buffer for the largest frame now, so decoding allocates no more.
        if (m_bits_per_sample == 8 || m_bits_per_sample == 16)
            reserve_pcm(static_cast<size_t>(m_max_blocksize) * m_channels * (m_bits_per_sample / 8), 0);
        // The answer of reserve_pcm is not needed here: write_callback reserves again for each
        // frame and reports a refusal as lack of memory.
        return;
    }
    if (metadata->type != FLAC__METADATA_TYPE_VORBIS_COMMENT || m_format_ctx == nullptr)
        return;

    AVFormatContext *context = m_format_ctx;
    get_flac_metadata_tag(metadata, "TITLE", context->title);
    get_flac_metadata_tag(metadata, "ARTIST", context->author);
    get_flac_metadata_tag(metadata, "ALBUM", context->album);
    get_flac_metadata_tag(metadata, "COMMENT", context->comment);
    // Shared by both numbers. A missing tag returns false and skips the conversion, so the text of
    // DATE is never taken for a track number.
    char scratch[kNumberScratchSize];
    if (get_flac_metadata_tag(metadata, "DATE", scratch))
        context->year = number_of(scratch);
    if (get_flac_metadata_tag(metadata, "TRACKNUMBER", scratch))
        context->track = number_of(scratch);
    get_flac_metadata_tag(metadata, "GENRE", context->genre);
}

// ---------------------------------------------------------------------------
// Tags

bool flac_decore::get_flac_metadata_tag(const FLAC__StreamMetadata *metadata, const char *name, char *dest,
                                        size_t capacity)
{
    if (metadata == nullptr || metadata->type != FLAC__METADATA_TYPE_VORBIS_COMMENT || name == nullptr ||
        dest == nullptr || capacity == 0)
        return false;
    // Field names match without regard to case, and of several entries with the same name the
    // first is taken. Up to the final copy, a false answer leaves dest untouched, so the host's
    // field keeps what it held.
    const int index = FLAC__metadata_object_vorbiscomment_find_entry_from(metadata, 0, name);
    if (index < 0)
        return false;
    const FLAC__StreamMetadata_VorbisComment_Entry &entry = metadata->data.vorbis_comment.comments[index];
    if (entry.entry == nullptr)
        return false;
    // Searched by length, without relying on a terminating NUL.
    const FLAC__byte *equals = static_cast<const FLAC__byte *>(memchr(entry.entry, '=', entry.length));
    if (equals == nullptr)
        return false;

    // For "TITLE=Song", 10 bytes long, the sign is at 5, the value starts at 6 and its length is
    // 10 - 6 = 4.
    const FLAC__byte *value = equals + 1;
    size_t length = static_cast<size_t>(entry.entry + entry.length - value);
    // The host reads dest as a C string, so the value ends at an embedded NUL.
    const void *nul = memchr(value, '\0', length);
    if (nul != nullptr)
        length = static_cast<size_t>(static_cast<const FLAC__byte *>(nul) - value);
    // One byte is kept for the terminator: a capacity of 8 leaves 7 for text. The value is longer
    // than that limit here, so the byte utf8_cut looks at just past it belongs to the value.
    if (length > capacity - 1)
        length = utf8_cut(value, capacity - 1);
    memcpy(dest, value, length);
    dest[length] = '\0';
    return true;
}

// ---------------------------------------------------------------------------
// Self-test

bool flac_decore::die(const char *msg) const
{
    if (msg != nullptr)
        printf("FAILED, %s", msg);
    else
        printf("FAILED");
    // A decoder without a libFLAC instance has no state to ask: libFLAC
    // could not allocate one.
    const FLAC__StreamDecoderState state = is_valid() ? static_cast<FLAC__StreamDecoderState>(get_state())
                                                      : FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    printf(", state = %u (%s)\n", static_cast<unsigned>(state), FLAC__StreamDecoderStateString[state]);
    return false;
}

bool flac_decore::test_respond()
{
    printf("testing init()... ");
    if (!is_valid() || init() != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return die();
    puts("OK");

    metadata_index_ = 0;
    if (io_ == nullptr) {
        printf("FAILED rewinding input, errno = %d\n", EBADF);
        return false;
    }
    if (io_->Seek(0, SEEK_SET) < 0) {
        printf("FAILED rewinding input, errno = %d\n", errno);
        return false;
    }

    printf("testing process_until_end_of_stream()... ");
    if (!process_until_end_of_stream())
        return false;
    puts("OK");

    printf("testing finish()... ");
    finish();
    puts("OK");
    return true;
}
