/*
 * Finds where each frame of a FLAC stream lies by decoding it with libFLAC, and damages a chosen
 * frame. frame_spans drives a FrameMapper one frame at a time: the write callback records the
 * samples, and the decode position before and after the frame gives its bytes. A span from there
 * is what flip_bit_in_frame takes, so spans must be taken while the stream still decodes.
 */
#include "flac_damage.h"

#include <stdexcept>

#include <FLAC++/decoder.h>

namespace test_fixtures {
namespace {

// libFLAC over the memory, noting each frame's first byte and samples.
class FrameMapper : public FLAC::Decoder::Stream {
public:
    // Keeps a reference, not a copy: the vector must outlive the mapper and stay unchanged while
    // it decodes.
    explicit FrameMapper(const std::vector<uint8_t> &flac) : flac_(flac) {}

    std::vector<FrameSpan> frames;
    bool failed = false;

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *bytes) override
    {
        // Cannot wrap: reads are cut to what is left and seeks past the end are refused, so
        // position_ never exceeds the size.
        const size_t left = flac_.size() - position_;
        if (left == 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *bytes = std::min(*bytes, left);
        std::copy(flac_.begin() + static_cast<std::ptrdiff_t>(position_),
                  flac_.begin() + static_cast<std::ptrdiff_t>(position_ + *bytes), buffer);
        position_ += *bytes;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        if (offset > flac_.size())
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        position_ = static_cast<size_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    // libFLAC works out get_decode_position from this, less the input it has buffered but not yet
    // used. frame_spans needs that to find frame boundaries.
    FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64 *offset) override
    {
        *offset = position_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64 *length) override
    {
        *length = flac_.size();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    bool eof_callback() override { return position_ >= flac_.size(); }
    // Fills in only the sample half of the span. The byte offset and length are unknown here and
    // stay 0 until frame_spans sets them after process_single returns.
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const[]) override
    {
        FrameSpan span;
        span.first_sample =
            frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                ? frame->header.number.sample_number
                : static_cast<uint64_t>(frame->header.number.frame_number) * frame->header.blocksize;
        span.samples = frame->header.blocksize;
        frames.push_back(span);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Needed besides the return values: process_single can return true after libFLAC has reported
    // a lost sync or a bad CRC and carried on.
    void error_callback(FLAC__StreamDecoderErrorStatus) override { failed = true; }

private:
    const std::vector<uint8_t> &flac_;
    size_t position_ = 0;
};

}  // namespace

std::vector<FrameSpan> frame_spans(const std::vector<uint8_t> &flac)
{
    FrameMapper mapper(flac);
    if (mapper.init() != FLAC__STREAM_DECODER_INIT_STATUS_OK || !mapper.process_until_end_of_metadata())
        throw std::runtime_error("frame_spans: the metadata does not decode");
    FLAC__uint64 position = 0;
    if (!mapper.get_decode_position(&position))
        throw std::runtime_error("frame_spans: no decode position");
    // The position after each frame is the next one's first byte.
    for (;;) {
        // At the end of the stream process_single succeeds without delivering a frame, so an
        // unchanged count ends the loop.
        const size_t before = mapper.frames.size();
        if (!mapper.process_single() || mapper.failed)
            throw std::runtime_error("frame_spans: the stream does not decode cleanly");
        if (mapper.frames.size() == before)
            break;
        FLAC__uint64 after = 0;
        if (!mapper.get_decode_position(&after))
            throw std::runtime_error("frame_spans: no decode position");
        // A frame that starts at 86 and leaves the position at 1286 gets offset 86 and 1200 bytes,
        // and the next one starts at 1286.
        mapper.frames.back().offset = static_cast<size_t>(position);
        mapper.frames.back().bytes = static_cast<size_t>(after - position);
        position = after;
    }
    return mapper.frames;
}

void flip_bit_in_frame(std::vector<uint8_t> &flac, const FrameSpan &frame)
{
    // Past the frame header's 16 bytes at most, before the 2-byte CRC-16.
    if (frame.bytes < 24)
        throw std::invalid_argument("flip_bit_in_frame: the frame is too small to damage its middle");
    // Being an XOR, the same call made twice restores the stream. at() throws std::out_of_range
    // when the span reaches outside this vector.
    flac.at(frame.offset + frame.bytes / 2) ^= 0x10;
}

}  // namespace test_fixtures
