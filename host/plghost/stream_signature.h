// The MD5 signature a FLAC stream carries in STREAMINFO, and the same
// signature computed over decoded PCM.
#ifndef HOST_PLGHOST_STREAM_SIGNATURE_H
#define HOST_PLGHOST_STREAM_SIGNATURE_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

#include <nettle/md5.h>

using Md5Digest = std::array<uint8_t, 16>;

struct StreamSignature {
    bool present = false;   // the encoder stored a signature (not all zeros)
    Md5Digest digest{};
};

// Reads STREAMINFO with libFLAC's metadata API.
StreamSignature read_stream_signature(const std::string &path);

// FLAC's signature covers the samples as signed little-endian integers of
// the stream's byte width: 16-bit PCM as the codec hands it out, and 8-bit
// PCM, which it hands out unsigned, turned back into signed bytes.
class PcmSignature {
public:
    explicit PcmSignature(int bytes_per_sample);

    void add(const uint8_t *pcm, size_t size);
    Md5Digest digest();

private:
    md5_ctx context_;
    int bytes_per_sample_;
    uint8_t signed_bytes_[4096];
};

#endif
