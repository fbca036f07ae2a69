/*
 * Decodes a FLAC stream from memory with libFLAC and gathers its format and PCM into one result.
 * libFLAC drives the work: it pulls bytes through the read callback and hands back decoded frames,
 * which are converted to packet bytes and appended. A failure leaves `ok` false, but the PCM
 * decoded before it stays in the result.
 */
#include "reference_decoder.h"

#include <string.h>

#include <FLAC++/decoder.h>

#include "flac_fixture.h"

namespace test_support {
namespace {

class MemoryDecoder : public FLAC::Decoder::Stream {
public:
    MemoryDecoder(const std::vector<uint8_t> &bytes, ReferenceDecode &result) : bytes_(bytes), result_(result) {}

    bool failed = false;

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *count) override
    {
        const size_t left = bytes_.size() - position_;
        if (left == 0) {
            *count = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *count = *count < left ? *count : left;
        memcpy(buffer, bytes_.data() + position_, *count);
        position_ += *count;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame, const FLAC__int32 *const channels[]) override
    {
        const FLAC__FrameHeader &header = frame->header;
        // No samples yet means this is the first frame, which sets the format. A later change of
        // channels or depth stops the decode, since the bytes would no longer share one layout; a
        // change of sample rate is let through.
        if (result_.samples == 0) {
            result_.channels = header.channels;
            result_.bits_per_sample = header.bits_per_sample;
            result_.sample_rate = header.sample_rate;
        } else if (header.channels != result_.channels || header.bits_per_sample != result_.bits_per_sample) {
            failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        std::vector<int32_t> interleaved;
        interleaved.reserve(static_cast<size_t>(header.blocksize) * header.channels);
        for (unsigned i = 0; i < header.blocksize; ++i)
            for (unsigned c = 0; c < header.channels; ++c)
                interleaved.push_back(channels[c][i]);
        const std::vector<uint8_t> bytes = expected_pcm_bytes(interleaved, header.bits_per_sample);
        result_.pcm.insert(result_.pcm.end(), bytes.begin(), bytes.end());
        result_.samples += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC looks for the next frame after an error and may still reach the end successfully, so
    // the error has to be remembered.
    void error_callback(FLAC__StreamDecoderErrorStatus) override { failed = true; }

private:
    const std::vector<uint8_t> &bytes_;
    ReferenceDecode &result_;
    size_t position_ = 0;
};

}  // namespace

ReferenceDecode reference_decode(const std::vector<uint8_t> &flac)
{
    ReferenceDecode result;
    MemoryDecoder decoder(flac, result);
    const bool initialised = decoder.init() == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    const bool decoded = initialised && decoder.process_until_end_of_stream();
    // The state is read before finish(), which resets it. MD5 checking is off by default in
    // libFLAC, so a stale signature does not affect `ok`.
    result.ok = decoded && !decoder.failed &&
                decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM;
    decoder.finish();
    return result;
}

}  // namespace test_support
