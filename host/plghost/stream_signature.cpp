/*
 * Finds the MD5 stored in a FLAC stream from bytes handed over piece by piece, and hashes decoded
 * PCM into a digest to compare with it. SignatureReader::take() appends bytes that continue the
 * gathered prefix and, at growing sizes, has search() run a fresh StreamInfoSearch over the whole
 * prefix. signature() makes a last search if none succeeded, settles the state and ends the
 * gathering, so it belongs after the reads that deliver the metadata. PcmSignature works apart
 * from this: add() takes the PCM in stream order, then digest() closes the hash.
 */
#include "stream_signature.h"

#include <string.h>

#include <algorithm>
#include <new>

#include <FLAC++/decoder.h>

namespace {

// Gathering stops here: only an ID3v2 tag of more than this puts STREAMINFO
// further on.
constexpr size_t kMostGatheredBytes = 16 << 20;

// libFLAC's decoder over bytes in memory, stopped at STREAMINFO.
class StreamInfoSearch : public FLAC::Decoder::Stream {
public:
    explicit StreamInfoSearch(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    bool found = false;
    Md5Digest digest{};

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *bytes) override
    {
        // Once STREAMINFO is found, the abort keeps libFLAC from reading on through the other
        // metadata. Running out of bytes is no error here: the search just ends with `found`
        // false.
        if (found || next_ == bytes_.size()) {
            *bytes = 0;
            return found ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                         : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *bytes = std::min(*bytes, bytes_.size() - next_);
        memcpy(buffer, bytes_.data() + next_, *bytes);
        next_ += *bytes;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame *,
                                                    const FLAC__int32 *const[]) override
    {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    void metadata_callback(const ::FLAC__StreamMetadata *metadata) override
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        memcpy(digest.data(), metadata->data.stream_info.md5sum, digest.size());
        found = true;
    }
    void error_callback(::FLAC__StreamDecoderErrorStatus) override {}

private:
    // A reference, not a copy: the vector must stay unchanged while the decoder lives, as it does
    // within search().
    const std::vector<uint8_t> &bytes_;
    size_t next_ = 0;
};

}  // namespace

void SignatureReader::take(uint64_t offset, const uint8_t *bytes, size_t size)
{
    if (finished_ || offset > first_bytes_.size() || offset + size <= first_bytes_.size())
        return;  // a gap, or bytes gathered already
    // With 100 bytes gathered, a read of 80 at offset 60 skips 40 and adds 40. The cap in the next
    // line keeps the total at or below kMostGatheredBytes, so the subtraction there cannot wrap.
    const size_t skip = first_bytes_.size() - static_cast<size_t>(offset);
    const size_t part = std::min(size - skip, kMostGatheredBytes - first_bytes_.size());
    try {
        first_bytes_.insert(first_bytes_.end(), bytes + skip, bytes + skip + part);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
        finished_ = true;
        return;
    }
    // Each search starts again at byte 0, so the threshold grows fourfold (4096, 16384, 65536 and
    // so on) to keep the repeated work small. It is capped so that a full buffer still gets its
    // search.
    if (first_bytes_.size() >= next_search_) {
        finished_ = search() || first_bytes_.size() == kMostGatheredBytes;
        next_search_ = std::min(first_bytes_.size() * 4, kMostGatheredBytes);
    }
}

StreamSignature SignatureReader::signature()
{
    // Covers a stream shorter than the first threshold and bytes added since the last search.
    if (!finished_)
        search();
    finished_ = true;
    if (signature_.state == StreamSignature::State::unreadable && signature_.problem.empty()) {
        if (out_of_memory_)
            signature_.problem = "out of memory";
        else if (first_bytes_.size() == kMostGatheredBytes)
            signature_.problem =
                "no STREAMINFO block in the stream's first " + std::to_string(kMostGatheredBytes) + " bytes";
        else
            signature_.problem = "no STREAMINFO block in the bytes read";
    }
    // The swap gives the memory back, which clear() would not. It comes after the problem text,
    // which depends on the number of bytes gathered.
    std::vector<uint8_t>().swap(first_bytes_);
    return signature_;
}

bool SignatureReader::search()
{
    if (out_of_memory_)
        return true;
    StreamInfoSearch decoder(first_bytes_);
    if (!decoder.is_valid() || decoder.init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        out_of_memory_ = true;  // libFLAC's only reason to refuse an init
        return true;
    }
    // The return value is not used, because a cut-off prefix and the abort after a find both end
    // the run early; `found` alone decides.
    decoder.process_until_end_of_metadata();
    if (!decoder.found)
        return false;
    signature_.digest = decoder.digest;
    const bool stored =
        std::any_of(decoder.digest.begin(), decoder.digest.end(), [](uint8_t byte) { return byte != 0; });
    signature_.state = stored ? StreamSignature::State::present : StreamSignature::State::absent;
    return true;
}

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
    // Flipping the top bit maps unsigned to signed: 0x00 becomes 0x80 (-128), 0x80 becomes 0 and
    // 0xFF becomes 0x7F (127). The caller's PCM is const, so this goes through the member buffer:
    // 10000 bytes are hashed as 4096, 4096 and 1808.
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
    // Nettle resets the context here, so a second call would give the digest of no data.
    md5_digest(&context_, digest.size(), digest.data());
    return digest;
}
