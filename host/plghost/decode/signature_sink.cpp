#include "signature_sink.h"

SignatureSink::SignatureSink(const StreamSignature &stored, int bytes_per_sample) : stored_(stored.digest)
{
    if (stored.state == StreamSignature::State::present)
        computed_.emplace(bytes_per_sample);
}

void SignatureSink::write(const std::vector<uint8_t> &pcm)
{
    bytes_ += pcm.size();
    if (computed_)
        computed_->add(pcm.data(), pcm.size());
}

bool SignatureSink::matches()
{
    return !computed_ || computed_->digest() == stored_;
}
