// The MD5 signature a FLAC stream carries in STREAMINFO, and the same
// signature computed over decoded PCM.
#ifndef HOST_PLGHOST_STREAM_SIGNATURE_H
#define HOST_PLGHOST_STREAM_SIGNATURE_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include <nettle/md5.h>

using Md5Digest = std::array<uint8_t, 16>;

struct StreamSignature {
    enum class State {
        present,
        absent,      // the encoder stored none (all zeros)
        unreadable,  // `problem` says why
    };
    State state = State::unreadable;
    Md5Digest digest{};
    std::string problem;
};

// Gathers the first bytes of a stream as its reader reads them (the
// observer of a session's open, which reads the metadata) and finds
// STREAMINFO in them with libFLAC's decoder, past an ID3v2 tag too. The
// signature comes from the very bytes that were decoded, also of an input
// that can be read only once.
class SignatureReader {
public:
    // Takes what a read at `offset` adds to the bytes gathered so far.
    void take(uint64_t offset, const uint8_t *bytes, size_t size);
    StreamSignature signature();

private:
    // True once STREAMINFO was found in the bytes gathered.
    bool search();

    std::vector<uint8_t> first_bytes_;
    size_t next_search_ = 4096;  // STREAMINFO usually lies in the first 42 bytes
    bool finished_ = false;      // found, or no more bytes are gathered
    bool out_of_memory_ = false;
    StreamSignature signature_;
};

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
