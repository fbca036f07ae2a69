// The MD5 signature a FLAC stream carries in STREAMINFO (flac_header.h reads
// it), and the same signature computed over decoded PCM.
#ifndef HOST_PLGHOST_STREAM_SIGNATURE_H
#define HOST_PLGHOST_STREAM_SIGNATURE_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <string>

// nettle's MD5 state, kept out of this header so its users need not see nettle.
struct md5_ctx;

using Md5Digest = std::array<uint8_t, 16>;

struct StreamSignature {
    enum class State {
        present,
        absent,      // the encoder stored none (all zeros)
        unreadable,  // `problem` says why
    };
    enum class Problem {
        none,
        out_of_memory,
        no_streaminfo,           // in the bytes read
        no_streaminfo_in_limit,  // in the first `searched` bytes, as far as the reader looks
    };
    State state = State::unreadable;
    Md5Digest digest{};
    Problem problem = Problem::none;
    size_t searched = 0;
};

// FLAC's signature covers the samples as signed little-endian integers of
// the stream's byte width: 16-bit PCM as the session hands it out, and 8-bit
// PCM, which the session narrows to unsigned bytes (as WAV holds them),
// turned back into signed bytes.
class PcmSignature {
public:
    explicit PcmSignature(int bytes_per_sample);
    ~PcmSignature();
    PcmSignature(PcmSignature &&) noexcept;
    PcmSignature &operator=(PcmSignature &&) noexcept;

    void add(const uint8_t *pcm, size_t size);
    // The state as it was before the last add(), for PCM its consumer beside
    // could not take after all: that PCM comes again.
    void take_back_last();
    Md5Digest digest();

private:
    std::unique_ptr<md5_ctx> context_;
    std::unique_ptr<md5_ctx> before_last_;
    int bytes_per_sample_;
    uint8_t signed_bytes_[4096];
};

#endif
