// libFLAC out of memory reaches the host as out of memory: a decoder
// allocation that fails while the header, a packet or a seek is read makes
// the input format answer AVERROR_NOMEM, not damaged data; what came before
// stays intact, and the decoder is not used again.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "failing_allocation.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FailingAllocations;
using test_fixtures::FixtureParams;

// Frames of 1,024 samples, then one of 16,384: libFLAC sizes its frame
// buffers for the largest frame it has met, and grows them, 4 bytes a
// sample, at the first large one.
const std::vector<unsigned> kBlocks = {1024, 1024, 1024, 1024, 16384};
constexpr uint64_t kFirstLargeFrame = 4096;
constexpr uint64_t kSamples = 2 * (kFirstLargeFrame + 16384);
// Above every packet (16,384 mono 16-bit samples), below libFLAC's buffers
// for the large frame.
constexpr size_t kLeastRefused = 48 << 10;

FixtureParams mono_params()
{
    FixtureParams params;
    params.channels = 1;
    params.samples = kSamples;
    params.blocksize = 1024;
    params.compression_level = 1;
    return params;
}

struct Fixture {
    std::vector<int32_t> pcm = test_fixtures::make_pcm(mono_params(), 5);
    std::vector<uint8_t> flac = test_fixtures::encode_flac_variable(mono_params(), pcm, kBlocks);
    std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
};

const Fixture &fixture()
{
    static const Fixture made;
    return made;
}

struct OutOfMemoryCase {
    const char *what;
    // Seek here before reading on, or read on from the first packet.
    bool seek;
    uint64_t target;
};

class PluginOutOfMemory : public testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(PluginOutOfMemory, TheReadAnswersNoMemoryAndKeepsWhatCameBefore)
{
    if (!test_fixtures::can_fail_allocations())
        GTEST_SKIP() << "the allocator cannot be replaced here (a sanitizer's, or not glibc's)";
    const OutOfMemoryCase &c = GetParam();
    FlacSession session(fixture().flac);
    ASSERT_EQ(session.open_result(), 0);
    // Timestamps in samples: a seek target is a sample.
    session.stream()->time_base = AVRational{1, static_cast<int>(mono_params().sample_rate)};
    std::vector<uint8_t> out;
    out.reserve(fixture().expected.size());
    // The first packet opens the codec and sizes every buffer of the host side.
    ASSERT_TRUE(session.read_packet(out).ok());

    PacketRead last;
    size_t refused = 0;
    {
        const FailingAllocations failing(kLeastRefused);
        if (c.seek)
            ASSERT_EQ(av_seek_frame(session.context(), 0, static_cast<int64_t>(c.target), 0), 0);
        else
            while ((last = session.read_packet(out)).ok()) {
            }
        if (c.seek)
            last = session.read_packet(out);
        refused = failing.refused();
    }
    ASSERT_GT(refused, 0u) << "libFLAC allocated nothing large";
    EXPECT_EQ(last, PacketRead::failed(AVERROR_NOMEM));
    if (!c.seek) {
        // Every sample before the large frame came out as it went in.
        ASSERT_EQ(out.size(), kFirstLargeFrame * 2);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), fixture().expected.begin()));
    }

    // libFLAC's decoder is not to be used again once out of memory (its
    // frame buffers are gone): memory back, seeks leave it failed, and
    // nothing is decoded through the lost buffers.
    for (const int64_t target : {int64_t(0), int64_t(kFirstLargeFrame), int64_t(0)}) {
        ASSERT_EQ(av_seek_frame(session.context(), 0, target, 0), 0);
        EXPECT_EQ(session.read_packet(out), PacketRead::failed(AVERROR_NOMEM))
            << "after a seek to " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginOutOfMemory,
                         testing::Values(OutOfMemoryCase{"packet of the first large frame", false, 0},
                                         OutOfMemoryCase{"seek into the first large frame", true,
                                                         kFirstLargeFrame + 100}),
                         test_fixtures::CaseName());

// libFLAC keeps a Vorbis comment whole: one larger than the memory left
// fails the header, as out of memory.
TEST(PluginOutOfMemoryHeader, ACommentWithoutRoomFailsTheHeaderAsNoMemory)
{
    if (!test_fixtures::can_fail_allocations())
        GTEST_SKIP() << "the allocator cannot be replaced here (a sanitizer's, or not glibc's)";
    FixtureParams params = mono_params();
    params.tags = {"COMMENT=" + std::string(200000, 'x')};
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = test_fixtures::make_flac(params);
    const FailingAllocations failing(100000);
    FlacSession session(file);
    EXPECT_GT(failing.refused(), 0u);
    EXPECT_EQ(session.open_result(), AVERROR_NOMEM);
}

}  // namespace
