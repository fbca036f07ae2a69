// The floor a FLAC decoding host is measured against: libFLAC++ decodes FILE
// and each frame is interleaved into a buffer and written to standard output,
// as the plug-in hands its PCM out (16-bit signed little-endian, 8-bit
// unsigned), with nothing else around it.
//
//   bare_flac_decode FILE > OUT.raw
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include <FLAC++/decoder.h>

#include "interleave.h"

namespace {

// Runs one libFLAC++ decode of a whole file and boils it down to a pass or fail exit. The library
// calls back once per decoded frame; write_callback converts the frame into pcm_ and emit passes
// those bytes to stdout. Each callback failure is reported on stderr and latched in failed_,
// because error_callback cannot return a verdict and libFLAC may carry on after it. So main has to
// test both the result of the decode call and failed().
class InterleavingDecoder : public FLAC::Decoder::File {
public:
    bool failed() const { return failed_; }

protected:
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[]) override
    {
        if (interleave(frame, buffer, pcm_))
            return emit(pcm_.data(), pcm_.size());
        fprintf(stderr, "bare_flac_decode: %u-bit samples (8 or 16 only)\n", frame->header.bits_per_sample);
        failed_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    void error_callback(FLAC__StreamDecoderErrorStatus status) override
    {
        fprintf(stderr, "bare_flac_decode: %s\n", FLAC__StreamDecoderErrorStatusString[status]);
        failed_ = true;
    }

private:
    FLAC__StreamDecoderWriteStatus emit(const void *bytes, size_t size)
    {
        if (fwrite(bytes, 1, size, stdout) != size) {
            fprintf(stderr, "bare_flac_decode: cannot write: %s\n", strerror(errno));
            failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Reused from frame to frame; emit writes pcm_.size() bytes, so interleave has to leave it
    // sized to the current frame.
    std::vector<uint8_t> pcm_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE > OUT.raw\n", argv[0]);
        return 2;
    }
    static char output_buffer[1 << 16];
    // Has to come before any output on stdout. The buffer is static because stdio may still use it
    // after main returns.
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    InterleavingDecoder decoder;
    const FLAC__StreamDecoderInitStatus init = decoder.init(argv[1]);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        fprintf(stderr, "bare_flac_decode: %s: %s\n", argv[1], FLAC__StreamDecoderInitStatusString[init]);
        return 1;
    }
    const bool decoded = decoder.process_until_end_of_stream();
    if (!decoded || decoder.failed()) {
        fprintf(stderr, "bare_flac_decode: %s: %s\n", argv[1], decoder.get_state().as_cstring());
        return 1;
    }
    decoder.finish();
    // Up to 64 KiB can still sit in the buffer here, so a full disk may only show up in this
    // flush.
    if (fflush(stdout) != 0) {
        fprintf(stderr, "bare_flac_decode: cannot write: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
