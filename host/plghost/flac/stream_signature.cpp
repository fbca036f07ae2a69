#include "stream_signature.h"

#include <algorithm>

PcmSignature::PcmSignature(int bytes_per_sample) : bytes_per_sample_(bytes_per_sample)
{
    md5_init(&context_);
}

void PcmSignature::add(const uint8_t *pcm, size_t size)
{
    if (bytes_per_sample_ != 1) {
        md5_update(&context_, size, pcm);
        return;
    }
    while (size > 0) {
        const size_t part = std::min(size, sizeof(signed_bytes_));
        for (size_t i = 0; i < part; ++i)
            signed_bytes_[i] = static_cast<uint8_t>(pcm[i] ^ 0x80);
        md5_update(&context_, part, signed_bytes_);
        pcm += part;
        size -= part;
    }
}

Md5Digest PcmSignature::digest()
{
    Md5Digest digest;
    md5_digest(&context_, digest.size(), digest.data());
    return digest;
}
