// The MD5 sink, beside the WAV/raw sink (pcm_sink.h): takes the PCM in
// stream order, as the source hands it on, and tells whether it is the
// audio the stream's MD5 signature was made of. decode puts it before its
// output, test uses it alone.
#ifndef HOST_PLGHOST_SIGNATURE_SINK_H
#define HOST_PLGHOST_SIGNATURE_SINK_H

#include <stdint.h>

#include <optional>
#include <vector>

#include "stream_signature.h"

class SignatureSink {
public:
    // Only a signature that is there is checked: an encoder that did not
    // compute one stores zeros, and another input format has none.
    SignatureSink(const StreamSignature &stored, int bytes_per_sample);

    void write(const std::vector<uint8_t> &pcm);
    // Undoes the last write, whose PCM the output could not take (it ran
    // out of memory): the source hands that PCM on again.
    void take_back_last();
    // Whether there is a signature to check the PCM against.
    bool checks() const { return computed_.has_value(); }
    // The PCM written so far is the signed audio (true when not checked).
    bool matches();
    uint64_t bytes() const { return bytes_; }

private:
    Md5Digest stored_;
    std::optional<PcmSignature> computed_;
    uint64_t bytes_ = 0;
    uint64_t last_bytes_ = 0;
};

#endif
