// libFLAC itself over a stream in memory, without the host or the plug-in:
// the yardstick their output is held to, as a whole, step by step or block by
// block. The memory is offered as a file is (seek, tell, length, end), as the
// plug-in and flac -d offer theirs: after a bad frame libFLAC looks for the
// next one from just behind the bad one's header only where it can seek
// back, and without a seek callback it may read on to the end of damaged
// data and end the stream with no error at all.
#ifndef TESTS_SUPPORT_REFERENCE_DECODER_H
#define TESTS_SUPPORT_REFERENCE_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <FLAC++/decoder.h>

namespace test_fixtures {

// One decode step (one process_single): whether it succeeded, how many
// frames it handed over and their PCM in the plug-in's packet layout.
struct DecodeStep {
    bool decoded = false;
    uint32_t frames = 0;
    std::vector<uint8_t> pcm;
};

struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata *block) const;
};
using MetadataBlock = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

class ReferenceDecoder : public FLAC::Decoder::Stream {
public:
    // `flac` must outlive the decoder.
    explicit ReferenceDecoder(const std::vector<uint8_t> &flac);

    // Initialises libFLAC and reads all metadata; false when either fails.
    bool read_metadata();
    // Every step to the end of the stream or to the first failed step, which
    // is the last one listed. Reads the metadata first when that is not done.
    std::vector<DecodeStep> decode_steps();

    // A copy of every metadata block read, in stream order.
    std::vector<MetadataBlock> blocks;
    // The first frame's layout; a later frame with other channels or another
    // depth, which no packet layout can follow, ends decoding.
    unsigned channels = 0;
    unsigned bits_per_sample = 0;
    unsigned sample_rate = 0;
    uint64_t samples = 0;  // per channel, of all frames handed over
    // The first frame's number as a sample: not 0 in a stream cut from its
    // start, whose PCM libFLAC hands over from 0 when decoding from the start
    // but seeks to by the frames' own numbers.
    uint64_t first_sample = 0;
    // Every frame before the first error numbered by the samples before it. Not so in a stream cut
    // from its start, or one with a short frame before its last or a frame
    // left out: one pass hands its frames over in turn, a seek finds them
    // by their numbers, and the two disagree.
    bool numbered_as_counted = true;
    // An error callback came, or a frame changed the layout.
    bool failed = false;

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *bytes) override;
    FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) override;
    FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64 *absolute_byte_offset) override;
    FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64 *stream_length) override;
    bool eof_callback() override { return position_ >= flac_.size(); }
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[]) override;
    void metadata_callback(const FLAC__StreamMetadata *metadata) override;
    void error_callback(FLAC__StreamDecoderErrorStatus) override { failed = true; }

private:
    const std::vector<uint8_t> &flac_;
    size_t position_ = 0;
    bool metadata_read_ = false;
    DecodeStep current_;
};

// A whole stream through ReferenceDecoder.
struct ReferenceDecode {
    bool ok = false;  // libFLAC decoded to the end without an error
    unsigned channels = 0;
    unsigned bits_per_sample = 0;
    unsigned sample_rate = 0;
    uint64_t samples = 0;              // per channel
    uint64_t first_sample = 0;         // as ReferenceDecoder has it
    bool numbered_as_counted = false;  // as ReferenceDecoder has it
    // The PCM in the plug-in's packet layout (see expected_pcm_bytes).
    std::vector<uint8_t> pcm;
};

ReferenceDecode reference_decode(const std::vector<uint8_t> &flac);

}  // namespace test_fixtures

#endif
