// Inputs the 32-bit byte-source interface could not carry: frames beyond
// 2 GiB and 4 GiB (served by a sparse memory file, so no real big file is
// needed) and inputs whose size the host cannot tell, as pipes.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;

constexpr int64_t k2GiB = int64_t(1) << 31;
constexpr int64_t k4GiB = int64_t(1) << 32;

using Source = test_fixtures::EncodedFixture;

const Source &source()
{
    static const Source s = [] {
        FixtureParams params;
        params.samples = 50000;
        params.blocksize = 4096;
        params.seek_point_spacing = 4096;
        params.compression_level = 1;
        return Source(params, 3);
    }();
    return s;
}

// The frames start 60,000 bytes below 4 GiB and run past it: every frame
// lies beyond 2 GiB, the later ones beyond 4 GiB. Reading the padding in
// front of them makes this the slowest test here, so one file serves all.
TEST(LargeInput, FramesBeyond2And4GiBDecodeWholeAndSeekExactly)
{
    const Source &s = source();
    auto file = test_fixtures::make_sparse_flac_file(s.flac, k4GiB - 60000);
    ASSERT_GT(file->size(), k4GiB + 60000);
    FlacSession session(file);
    ASSERT_EQ(session.open_result(), 0);
    session.stream()->time_base = AVRational{1, static_cast<int>(s.params.sample_rate)};
    PacketRead last;
    EXPECT_TRUE(session.read_to_end(&last) == s.expected);
    EXPECT_EQ(last, PacketRead::failed(-1));

    // The seek table's points lie on both sides of 4 GiB.
    // Seeks inside the byte context's buffer reach no protocol; the others
    // must reach it at the frames' real offsets.
    std::vector<int64_t> reached;
    const uint64_t targets[] = {45000, 3, 20480, 4095, 33333, 49999};
    for (uint64_t target : targets) {
        file->seek_targets.clear();
        ASSERT_EQ(av_seek_frame(session.context(), 0, static_cast<int64_t>(target), 0), 0);
        EXPECT_TRUE(session.read_to_end(&last) == s.from_sample(target)) << "after a seek to " << target;
        EXPECT_EQ(last, PacketRead::failed(-1));
        reached.insert(reached.end(), file->seek_targets.begin(), file->seek_targets.end());
    }
    ASSERT_FALSE(reached.empty());
    EXPECT_GT(*std::min_element(reached.begin(), reached.end()), k2GiB);
    const int64_t highest = *std::max_element(reached.begin(), reached.end());
    EXPECT_GT(highest, k4GiB);
}

std::shared_ptr<test_fixtures::MemoryFile> pipe_of(const std::vector<uint8_t> &bytes)
{
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = bytes;
    file->streamed = true;
    file->fake_size = true;
    file->size_answer = -1;
    return file;
}

// A pipe's size is unknown, not zero: it is read until a read delivers
// nothing, with or without a declared total.
TEST(UnseekableInput, APipeDecodesWhole)
{
    const Source &s = source();
    FixtureParams params = s.params;
    params.rewrite_streaminfo = false;
    for (const std::vector<uint8_t> &bytes : {s.flac, test_fixtures::encode_flac(params, s.pcm)}) {
        auto file = pipe_of(bytes);
        file->max_read = 1000;
        FlacSession session(file);
        ASSERT_EQ(session.open_result(), 0);
        PacketRead last;
        EXPECT_TRUE(session.read_to_end(&last) == s.expected);
        EXPECT_EQ(last, PacketRead::failed(-1));
    }
}

// A seek that the input cannot make fails as any failed seek does.
TEST(UnseekableInput, ASeekThatTheHostRefusesFailsTheReads)
{
    const Source &s = source();
    auto file = pipe_of(s.flac);
    FlacSession session(file);
    ASSERT_EQ(session.open_result(), 0);
    session.stream()->time_base = AVRational{1, static_cast<int>(s.params.sample_rate)};
    std::vector<uint8_t> out;
    ASSERT_TRUE(session.read_packet(out).ok());
    file->fail_seeks = true;
    file->seek_answer = AVERROR(EPIPE);
    ASSERT_EQ(av_seek_frame(session.context(), 0, 40000, 0), 0);
    EXPECT_EQ(session.read_packet(out), PacketRead::failed(AVERROR_INVALIDDATA));
}

}  // namespace
