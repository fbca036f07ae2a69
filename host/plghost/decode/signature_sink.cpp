/*
 * Counts the PCM bytes passing through and, where a signature is stored, digests them for
 * matches() to compare.
 */
#include "signature_sink.h"

SignatureSink::SignatureSink(const StreamSignature &stored, int bytes_per_sample) : stored_(stored.digest)
{
    if (stored.state == StreamSignature::State::present)
        computed_.emplace(bytes_per_sample);
}

void SignatureSink::write(const std::vector<uint8_t> &pcm)
{
    bytes_ += pcm.size();
    last_bytes_ = pcm.size();
    if (computed_)
        computed_->add(pcm.data(), pcm.size());
}

void SignatureSink::take_back_last()
{
    bytes_ -= last_bytes_;
    // Zeroed so that a second take-back with no write between subtracts nothing from the total.
    last_bytes_ = 0;
    if (computed_)
        computed_->take_back_last();
}

bool SignatureSink::matches()
{
    return !computed_ || computed_->digest() == stored_;
}
