// The MD5 sink beside decode's output: PCM that the output could not take
// (a write that ran out of memory) is taken back, so that the source's
// handing it on again hashes it once.
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "signature_sink.h"

namespace {

std::vector<uint8_t> pcm_of(size_t size, uint8_t seed)
{
    std::vector<uint8_t> pcm(size);
    for (size_t i = 0; i < size; ++i)
        pcm[i] = static_cast<uint8_t>(seed + i * 7);
    return pcm;
}

StreamSignature signature_of(const std::vector<std::vector<uint8_t>> &parts, int bytes_per_sample)
{
    PcmSignature computed(bytes_per_sample);
    for (const std::vector<uint8_t> &part : parts)
        computed.add(part.data(), part.size());
    StreamSignature signature;
    signature.state = StreamSignature::State::present;
    signature.digest = computed.digest();
    return signature;
}

TEST(SignatureSink, AWriteTakenBackIsAsIfItNeverCame)
{
    // 8-bit PCM is hashed through a conversion buffer of its own: parts
    // larger than that buffer too.
    for (const int bytes_per_sample : {1, 2}) {
        SCOPED_TRACE(bytes_per_sample);
        const std::vector<uint8_t> first = pcm_of(10000, 1), second = pcm_of(6000, 2),
                                   refused = pcm_of(5000, 3);
        const StreamSignature stored = signature_of({first, second}, bytes_per_sample);

        SignatureSink sink(stored, bytes_per_sample);
        sink.write(first);
        sink.write(refused);
        sink.take_back_last();
        sink.write(second);
        EXPECT_EQ(sink.bytes(), first.size() + second.size());
        EXPECT_TRUE(sink.matches());

        SignatureSink kept(stored, bytes_per_sample);
        kept.write(first);
        kept.write(refused);
        kept.write(second);
        EXPECT_FALSE(kept.matches()) << "PCM that was not taken back counts";
    }
}

}  // namespace
