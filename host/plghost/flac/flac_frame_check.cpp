#include "flac_frame_check.h"

#include <sys/stat.h>

#include <FLAC++/decoder.h>

namespace {

std::string counted(unsigned value, const char *one, const char *many)
{
    return std::to_string(value) + (value == 1 ? one : many);
}

class FrameChecker : public FLAC::Decoder::File {
public:
    std::string difference;

protected:
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const[]) override
    {
        const FLAC__FrameHeader &header = frame->header;
        if (!have_streaminfo_)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        std::string parts;
        auto add = [&parts](const std::string &frame_has, unsigned declared) {
            parts +=
                (parts.empty() ? "" : ", and ") + frame_has + ", STREAMINFO says " + std::to_string(declared);
        };
        if (header.channels != streaminfo_.channels)
            add(counted(header.channels, " channel", " channels"), streaminfo_.channels);
        if (header.sample_rate != streaminfo_.sample_rate)
            add(std::to_string(header.sample_rate) + " Hz", streaminfo_.sample_rate);
        if (header.bits_per_sample != streaminfo_.bits_per_sample)
            add(counted(header.bits_per_sample, " bit per sample", " bits per sample"),
                streaminfo_.bits_per_sample);
        if (parts.empty()) {
            next_sample_ += header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        difference =
            (next_sample_ == 0 ? "frame has " : "frame at sample " + std::to_string(next_sample_) + " has ") +
            parts;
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

std::string first_frame_unlike_streaminfo(const std::string &path)
{
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    FrameChecker checker;
    if (checker.init(path) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::string();
    checker.process_until_end_of_stream();
    return checker.difference;
}
