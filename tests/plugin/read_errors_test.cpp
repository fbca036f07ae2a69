// Why reading stopped: the packet reader answers -1 only at the clean end of
// the stream and a distinct error code when decoding failed, with every
// packet before the failure intact.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;

constexpr uint64_t kSamples = 40000;
constexpr unsigned kBlocksize = 1024;

FixtureParams base_params()
{
    FixtureParams params;
    params.samples = kSamples;
    params.blocksize = kBlocksize;
    params.compression_level = 1;
    return params;
}

const std::vector<int32_t> &source_pcm()
{
    static const std::vector<int32_t> pcm = test_fixtures::make_pcm(base_params(), 9);
    return pcm;
}

std::vector<uint8_t> encoded(bool declare_total = true)
{
    FixtureParams params = base_params();
    params.rewrite_streaminfo = declare_total;
    return test_fixtures::encode_flac(params, source_pcm());
}

// Where the frame holding sample `sample` begins in encoded(): frames are
// encoded on their own, so the stream of the first N blocks ends where the
// next block's frame begins.
size_t frame_start(uint64_t sample)
{
    FixtureParams params = base_params();
    params.samples = sample;
    const std::vector<int32_t> head(source_pcm().begin(),
                                    source_pcm().begin() + static_cast<long>(sample * 2));
    const std::vector<uint8_t> prefix = test_fixtures::encode_flac(params, head);
    return test_fixtures::frames_offset(encoded()) + prefix.size() - test_fixtures::frames_offset(prefix);
}

// The stream, then the frames of a stream of other parameters.
std::vector<uint8_t> followed_by_frames_of(const std::function<void(FixtureParams &)> &change)
{
    FixtureParams params = base_params();
    params.samples = 5000;
    change(params);
    const std::vector<uint8_t> other = test_fixtures::make_flac(params, 4);
    std::vector<uint8_t> bytes = encoded();
    bytes.insert(bytes.end(), other.begin() + static_cast<long>(test_fixtures::frames_offset(other)),
                 other.end());
    return bytes;
}

struct ReadErrorCase {
    const char *what;
    std::function<std::shared_ptr<test_fixtures::MemoryFile>()> file;
    int code;
    // Samples decoded before reading stopped; -1: some prefix of the source.
    int64_t samples;
};

std::shared_ptr<test_fixtures::MemoryFile> file_of(std::vector<uint8_t> bytes)
{
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = std::move(bytes);
    return file;
}

std::shared_ptr<test_fixtures::MemoryFile> cut_at(size_t size)
{
    std::vector<uint8_t> bytes = encoded();
    bytes.resize(size);
    return file_of(std::move(bytes));
}

// A host that cannot tell the size, as for a pipe.
std::shared_ptr<test_fixtures::MemoryFile> without_size(std::shared_ptr<test_fixtures::MemoryFile> file)
{
    file->fake_size = true;
    file->size_answer = -1;
    return file;
}

std::shared_ptr<test_fixtures::MemoryFile> failing_reads_from(size_t offset, bool size_known)
{
    auto file = file_of(encoded());
    file->read_error_from = static_cast<int64_t>(offset);
    return size_known ? file : without_size(file);
}

const ReadErrorCase kReadErrorCases[] = {
    {"clean end", [] { return file_of(encoded()); }, -1, kSamples},
    {"clean end without a declared total", [] { return file_of(encoded(false)); }, -1, kSamples},
    {"clean end of unknown size", [] { return without_size(file_of(encoded())); }, -1, kSamples},
    {"cut inside a frame", [] { return cut_at(frame_start(20 * kBlocksize) + 100); }, AVERROR_INVALIDDATA,
     20 * kBlocksize},
    {"cut one byte short", [] { return cut_at(encoded().size() - 1); }, AVERROR_INVALIDDATA, -1},
    {"cut between two frames", [] { return cut_at(frame_start(20 * kBlocksize)); }, AVERROR_INVALIDDATA,
     20 * kBlocksize},
    {"damaged frame",
     [] {
         std::vector<uint8_t> bytes = encoded();
         for (size_t i = frame_start(10 * kBlocksize) + 20; i < frame_start(10 * kBlocksize) + 60; ++i)
             bytes[i] ^= 0x5A;
         return file_of(std::move(bytes));
     },
     AVERROR_INVALIDDATA, 10 * kBlocksize},
    {"sample rate changes",
     [] { return file_of(followed_by_frames_of([](FixtureParams &p) { p.sample_rate = 48000; })); },
     AVERROR_NOTSUPP, kSamples},
    {"channel count changes",
     [] { return file_of(followed_by_frames_of([](FixtureParams &p) { p.channels = 1; })); }, AVERROR_NOTSUPP,
     kSamples},
    {"depth changes",
     [] { return file_of(followed_by_frames_of([](FixtureParams &p) { p.bits_per_sample = 8; })); },
     AVERROR_NOTSUPP, kSamples},
    {"host read error", [] { return failing_reads_from(encoded().size() / 2, true); }, AVERROR_IO, -1},
    {"host read error of unknown size", [] { return failing_reads_from(encoded().size() / 2, false); },
     AVERROR_IO, -1},
};

using test_fixtures::operator<<;

class ReadErrors : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadErrors, TheReaderSaysWhyItStoppedAndKeepsWhatCameBefore)
{
    const ReadErrorCase &c = GetParam();
    FlacSession session(c.file());
    ASSERT_EQ(session.open_result(), 0);
    PacketRead last;
    const std::vector<uint8_t> out = session.read_to_end(&last);
    EXPECT_EQ(last, PacketRead::failed(c.code));
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(source_pcm(), 16);
    ASSERT_LE(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
    if (c.samples >= 0) {
        EXPECT_EQ(out.size(), static_cast<size_t>(c.samples) * 4);
    } else {
        EXPECT_LT(out.size(), expected.size());
    }
    // Without a seek the answer stays.
    std::vector<uint8_t> more;
    EXPECT_EQ(session.read_packet(more), PacketRead::failed(c.code));
    EXPECT_TRUE(more.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadErrors, testing::ValuesIn(kReadErrorCases), test_fixtures::CaseName());

// Between two frames of a stream that declares no total, a cut cannot be
// told from the end: it reads as the clean end.
TEST(ReadErrors, ACutBetweenFramesOfAStreamWithoutATotalReadsAsTheEnd)
{
    std::vector<uint8_t> bytes = encoded(false);
    bytes.resize(frame_start(20 * kBlocksize));
    FlacSession session(bytes);
    ASSERT_EQ(session.open_result(), 0);
    PacketRead last;
    const std::vector<uint8_t> out = session.read_to_end(&last);
    EXPECT_EQ(last, PacketRead::failed(-1));
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(source_pcm(), 16);
    EXPECT_TRUE(out == std::vector<uint8_t>(expected.begin(), expected.begin() + 20 * kBlocksize * 4));
}

}  // namespace
