// What reading costs the host's protocol: a real file protocol answers every
// size request with three lseeks, so the byte source asks for the size once
// per open and again only after a seek and at the end, not for every read.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;

TEST(ByteIoCost, ReadingForwardAsksTheSizeOnlyAtTheEnd)
{
    const test_fixtures::EncodedFixture fixture(test_fixtures::params_of(2, 16, 44100, 1152, 60000));
    for (const bool seek_first : {false, true}) {
        SCOPED_TRACE(seek_first ? "after a seek" : "from the header on");
        FlacSession session(fixture.flac);
        ASSERT_EQ(session.open_result(), 0);
        std::vector<uint8_t> ignored;
        ASSERT_TRUE(session.read_packet(ignored).ok());
        const uint64_t start = seek_first ? 20000 : 0;
        if (seek_first)
            ASSERT_EQ(av_seek_frame(session.context(), 0, static_cast<int64_t>(start) * 90000 / 44100 + 1, 0),
                      0);
        else
            session.forget_packets();

        const int asked_before = session.file().size_calls;
        PacketRead last_result;
        std::vector<int> sizes;
        const std::vector<uint8_t> pcm = session.read_to_end(&last_result, &sizes);
        const int asked = session.file().size_calls - asked_before;

        EXPECT_EQ(last_result, PacketRead::failed(-1));
        ASSERT_GT(sizes.size(), 20u);
        // The packets are exact, the end is where it always was.
        const std::vector<uint8_t> expected = fixture.from_sample(seek_first ? start : 1152);
        EXPECT_TRUE(pcm == expected);
        // Not per packet: at the end the size is confirmed, a read or two.
        EXPECT_LE(asked, 3) << sizes.size() << " packets";
    }
}

}  // namespace
