/*
 * Decodes a file a second time from its start and compares every delivered frame's channels,
 * sample rate and bit depth with STREAMINFO. A failure status of the right kind and format leads
 * to this second pass; any other ends at once with nothing. The write callback sums the samples of
 * matching frames and aborts at the first one that differs, which leaves that frame's numbers in
 * `mismatch` for the caller.
 */
#include "flac_frame_check.h"

#include <FLAC++/decoder.h>

#include "shared_input.h"

namespace {

class FrameChecker : public FLAC::Decoder::File {
public:
    std::optional<FrameMismatch> mismatch;

protected:
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const[]) override
    {
        const FLAC__FrameHeader &header = frame->header;
        // Without STREAMINFO there is nothing to compare with, so decoding stops and `mismatch`
        // stays empty.
        if (!have_streaminfo_)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        if (header.channels == streaminfo_.channels && header.sample_rate == streaminfo_.sample_rate &&
            header.bits_per_sample == streaminfo_.bits_per_sample) {
            // Sums the matching frames, so it holds the next frame's first sample: after two
            // frames of 4096 samples, a differing third is reported at 8192.
            next_sample_ += header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        FrameMismatch found;
        found.sample = next_sample_;
        found.channels = header.channels;
        found.sample_rate = header.sample_rate;
        found.bits_per_sample = header.bits_per_sample;
        found.declared_channels = streaminfo_.channels;
        found.declared_rate = streaminfo_.sample_rate;
        found.declared_bits = streaminfo_.bits_per_sample;
        mismatch = found;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    void metadata_callback(const FLAC__StreamMetadata *metadata) override
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        streaminfo_ = metadata->data.stream_info;
        have_streaminfo_ = true;
    }

    void error_callback(FLAC__StreamDecoderErrorStatus) override {}

private:
    FLAC__StreamMetadata_StreamInfo streaminfo_{};
    bool have_streaminfo_ = false;
    uint64_t next_sample_ = 0;
};

}  // namespace

std::optional<FrameMismatch> first_frame_unlike_streaminfo(const std::string &path)
{
    // Only a regular file reads again from its start: the very files a
    // session shares.
    if (!host_session::can_share(path))
        return std::nullopt;
    FrameChecker checker;
    // Out of memory there is no decoder to look with, and the words stay
    // the format's own.
    if (!checker.is_valid() || checker.init(path) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    // The result is not looked at: the callback's own abort ends decoding too, so `mismatch` alone
    // tells what was found.
    checker.process_until_end_of_stream();
    return checker.mismatch;
}

std::optional<FrameMismatch> frame_mismatch_behind(const host_session::Status &status,
                                                   const std::string &path)
{
    if (status.kind != host_session::ErrorKind::format_change || status.format != "flac_decore")
        return std::nullopt;
    return first_frame_unlike_streaminfo(path);
}
