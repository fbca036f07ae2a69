/*
 * Decodes a FLAC stream held in memory with libFLAC and gathers its PCM, metadata and first-frame
 * layout for comparison. libFLAC pulls bytes through the read, seek, tell, length and end
 * callbacks, which share one position in the stream. Decoded frames arrive in the write callback,
 * which appends them to the current step; decode_steps clears that step before each process_single
 * and stores it afterwards. Metadata has to be read before frames, and reference_decode runs both
 * stages and joins the steps into one result.
 */
#include "reference_decoder.h"

#include <string.h>

#include <algorithm>

#include <FLAC/metadata.h>

#include "flac_fixture.h"

namespace test_fixtures {

void MetadataDeleter::operator()(FLAC__StreamMetadata *block) const
{
    FLAC__metadata_object_delete(block);
}

ReferenceDecoder::ReferenceDecoder(const std::vector<uint8_t> &flac) : flac_(flac)
{
    // By default libFLAC passes on STREAMINFO alone; this setting takes effect only before init.
    set_metadata_respond_all();
}

bool ReferenceDecoder::read_metadata()
{
    // Set even when reading fails, so that decode_steps does not call init a second time on the
    // same decoder.
    metadata_read_ = true;
    return init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && process_until_end_of_metadata();
}

std::vector<DecodeStep> ReferenceDecoder::decode_steps()
{
    std::vector<DecodeStep> steps;
    if (!metadata_read_ && !read_metadata())
        return steps;
    // process_single also succeeds when it merely meets the end of the stream, so the last step
    // may hold no frame.
    while (get_state() != FLAC__STREAM_DECODER_END_OF_STREAM) {
        current_ = DecodeStep();
        current_.decoded = process_single();
        steps.push_back(current_);
        if (!current_.decoded)
            break;
    }
    return steps;
}

// Hands out what is left, up to the request: at byte 90 of 100 a request for 64 gets 10, and the
// next gets 0 and the end status. The subtraction cannot wrap, because seek_callback keeps
// position_ within the size.
FLAC__StreamDecoderReadStatus ReferenceDecoder::read_callback(FLAC__byte buffer[], size_t *bytes)
{
    *bytes = std::min(*bytes, flac_.size() - position_);
    memcpy(buffer, flac_.data() + position_, *bytes);
    position_ += *bytes;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus ReferenceDecoder::seek_callback(FLAC__uint64 absolute_byte_offset)
{
    if (absolute_byte_offset > flac_.size())
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    position_ = static_cast<size_t>(absolute_byte_offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus ReferenceDecoder::tell_callback(FLAC__uint64 *absolute_byte_offset)
{
    *absolute_byte_offset = position_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus ReferenceDecoder::length_callback(FLAC__uint64 *stream_length)
{
    *stream_length = flac_.size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus ReferenceDecoder::write_callback(const FLAC__Frame *frame,
                                                                const FLAC__int32 *const buffer[])
{
    const FLAC__FrameHeader &header = frame->header;
    // No samples counted means this is the first frame, whose layout the later ones must match.
    if (samples == 0) {
        channels = header.channels;
        bits_per_sample = header.bits_per_sample;
        sample_rate = header.sample_rate;
        // libFLAC hands over every frame numbered by its first sample.
        first_sample = header.number.sample_number;
    } else if (header.channels != channels || header.bits_per_sample != bits_per_sample) {
        // libFLAC reports no error for a changed layout, so the flag is set here; the abort makes
        // process_single fail, which ends decode_steps.
        failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Past an error libFLAC skips what it could not read, and the count
    // falls behind the numbers by what was lost.
    if (!failed && header.number.sample_number != samples)
        numbered_as_counted = false;
    // libFLAC delivers one array per channel, while expected_pcm_bytes takes stereo as L0 R0 L1
    // R1.
    std::vector<int32_t> interleaved;
    interleaved.reserve(static_cast<size_t>(header.blocksize) * header.channels);
    for (uint32_t i = 0; i < header.blocksize; ++i)
        for (uint32_t c = 0; c < header.channels; ++c)
            interleaved.push_back(buffer[c][i]);
    const std::vector<uint8_t> bytes = expected_pcm_bytes(interleaved, header.bits_per_sample);
    current_.pcm.insert(current_.pcm.end(), bytes.begin(), bytes.end());
    current_.frames++;
    samples += header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ReferenceDecoder::metadata_callback(const FLAC__StreamMetadata *metadata)
{
    // libFLAC's block is valid only during the callback, hence the clone, which MetadataDeleter
    // frees.
    blocks.emplace_back(FLAC__metadata_object_clone(metadata));
}

ReferenceDecode reference_decode(const std::vector<uint8_t> &flac)
{
    ReferenceDecoder decoder(flac);
    ReferenceDecode result;
    bool decoded = decoder.read_metadata();
    if (decoded) {
        for (DecodeStep &step : decoder.decode_steps()) {
            decoded = decoded && step.decoded;
            result.pcm.insert(result.pcm.end(), step.pcm.begin(), step.pcm.end());
        }
    }
    // Needs `failed` as well, since process_single can succeed after an error callback. The state
    // is read before finish(), which resets it.
    result.ok = decoded && !decoder.failed && decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM;
    result.channels = decoder.channels;
    result.bits_per_sample = decoder.bits_per_sample;
    result.sample_rate = decoder.sample_rate;
    result.samples = decoder.samples;
    result.first_sample = decoder.first_sample;
    result.numbered_as_counted = decoder.numbered_as_counted;
    decoder.finish();
    return result;
}

}  // namespace test_fixtures
