// The MD5 signature gathered from a stream's first bytes as its reader reads
// them: found in reads of any size and order, past an ID3v2 tag, and never
// taken for absent when the bytes do not hold it.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "stream_signature.h"

namespace {

// STREAMINFO's MD5 signature: after "fLaC", the block header and 18 bytes of the block.
constexpr size_t kSignatureOffset = 4 + 4 + 18;

std::vector<uint8_t> good_stream()
{
    test_fixtures::FixtureParams params;
    params.samples = 20000;
    return test_fixtures::make_flac(params);
}

Md5Digest stored_digest(const std::vector<uint8_t> &flac, size_t at = kSignatureOffset)
{
    Md5Digest digest;
    std::copy(flac.begin() + static_cast<long>(at), flac.begin() + static_cast<long>(at + digest.size()),
              digest.begin());
    return digest;
}

// An ID3v2.4 tag of `size` bytes of padding after its 10-byte header.
std::vector<uint8_t> id3_tag(uint32_t size)
{
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    tag.resize(tag.size() + size, 0);
    return tag;
}

// Shows `bytes` to `reader` in reads of `step` bytes from `from` on.
void read_through(SignatureReader &reader, const std::vector<uint8_t> &bytes, size_t step, size_t from = 0)
{
    for (size_t at = from; at < bytes.size(); at += step)
        reader.take(at, bytes.data() + at, std::min(step, bytes.size() - at));
}

TEST(SignatureReader, FindsTheSignatureInReadsOfAnySize)
{
    const std::vector<uint8_t> flac = good_stream();
    for (const size_t step : {size_t{1}, size_t{7}, size_t{4096}, size_t{32768}, flac.size()}) {
        SCOPED_TRACE(step);
        SignatureReader reader;
        read_through(reader, flac, step);
        const StreamSignature signature = reader.signature();
        ASSERT_EQ(signature.state, StreamSignature::State::present) << signature.problem;
        EXPECT_EQ(signature.digest, stored_digest(flac));
    }
}

// A reader goes back (the probe, then the header from the start) and reads
// parts again; only bytes that continue what was gathered count.
TEST(SignatureReader, RereadsAndOverlapsChangeNothing)
{
    std::vector<uint8_t> flac = good_stream();
    flac[kSignatureOffset + 3] ^= 0x5A;
    SignatureReader reader;
    reader.take(0, flac.data(), 20);
    reader.take(0, flac.data(), 10);
    reader.take(12, flac.data() + 12, 30);
    read_through(reader, flac, 4096, 42);
    const StreamSignature signature = reader.signature();
    ASSERT_EQ(signature.state, StreamSignature::State::present) << signature.problem;
    EXPECT_EQ(signature.digest, stored_digest(flac));
}

TEST(SignatureReader, AllZerosIsNoSignature)
{
    std::vector<uint8_t> flac = good_stream();
    std::fill(flac.begin() + kSignatureOffset, flac.begin() + kSignatureOffset + 16, 0);
    SignatureReader reader;
    read_through(reader, flac, 4096);
    EXPECT_EQ(reader.signature().state, StreamSignature::State::absent);
}

TEST(SignatureReader, FindsItPastAnId3v2Tag)
{
    const std::vector<uint8_t> flac = good_stream();
    std::vector<uint8_t> tagged = id3_tag(300000);
    const size_t tag_size = tagged.size();
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    SignatureReader reader;
    read_through(reader, tagged, 32768);
    const StreamSignature signature = reader.signature();
    ASSERT_EQ(signature.state, StreamSignature::State::present) << signature.problem;
    EXPECT_EQ(signature.digest, stored_digest(tagged, tag_size + kSignatureOffset));
}

// Bytes that do not hold a whole STREAMINFO leave the signature unreadable,
// with the reason, and never read as "no signature".
TEST(SignatureReader, BytesWithoutStreamInfoAreUnreadable)
{
    const std::vector<uint8_t> flac = good_stream();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t gap_after;  // bytes before a part that was never read
    };
    const Case cases[] = {
        {"CutInsideStreamInfo", std::vector<uint8_t>(flac.begin(), flac.begin() + 30), SIZE_MAX},
        {"GapOverStreamInfo", flac, 20},
        {"NotFlac", std::vector<uint8_t>(5000, 0x41), SIZE_MAX},
        {"Nothing", {}, SIZE_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignatureReader reader;
        if (c.gap_after == SIZE_MAX) {
            read_through(reader, c.bytes, 4096);
        } else {
            reader.take(0, c.bytes.data(), c.gap_after);
            read_through(reader, c.bytes, 4096, c.gap_after + 50);
        }
        const StreamSignature signature = reader.signature();
        EXPECT_EQ(signature.state, StreamSignature::State::unreadable);
        EXPECT_EQ(signature.problem, "no STREAMINFO block in the bytes read");
    }
}

}  // namespace
