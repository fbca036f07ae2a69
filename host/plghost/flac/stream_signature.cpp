/*
 * Computes the MD5 of PCM handed over in pieces, keeping the state from before the latest piece so
 * that this one can be withdrawn.
 */
#include "stream_signature.h"

#include <algorithm>

#include <nettle/md5.h>

PcmSignature::PcmSignature(int bytes_per_sample)
    : context_(std::make_unique<md5_ctx>()), before_last_(std::make_unique<md5_ctx>()),
      bytes_per_sample_(bytes_per_sample)
{
    md5_init(context_.get());
    *before_last_ = *context_;
}

PcmSignature::~PcmSignature() = default;
PcmSignature::PcmSignature(PcmSignature &&) noexcept = default;
PcmSignature &PcmSignature::operator=(PcmSignature &&) noexcept = default;

void PcmSignature::add(const uint8_t *pcm, size_t size)
{
    *before_last_ = *context_;
    if (bytes_per_sample_ != 1) {
        md5_update(context_.get(), size, pcm);
        return;
    }
    // FLAC's MD5 covers signed samples, so unsigned 8-bit ones are shifted first: 0x80, silence,
    // becomes 0x00.
    while (size > 0) {
        const size_t part = std::min(size, sizeof(signed_bytes_));
        for (size_t i = 0; i < part; ++i)
            signed_bytes_[i] = static_cast<uint8_t>(pcm[i] ^ 0x80);
        md5_update(context_.get(), part, signed_bytes_);
        pcm += part;
        size -= part;
    }
}

// Goes back one add() only; a second call in a row changes nothing.
void PcmSignature::take_back_last()
{
    *context_ = *before_last_;
}

Md5Digest PcmSignature::digest()
{
    Md5Digest digest;
    md5_digest(context_.get(), digest.size(), digest.data());
    return digest;
}
