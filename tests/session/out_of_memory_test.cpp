// Memory that runs out while a session reads is out of memory, never
// damaged data or a read error: libFLAC's frame buffers that cannot grow,
// and a packet the input format cannot allocate, whose bytes the session
// cannot read again to look for another cause.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "failing_allocation.h"
#include "flac_fixture.h"
#include "host_session.h"
#include "session_fixture.h"

namespace {

using host_session::ErrorKind;
using host_session::PcmBlock;
using host_session::Session;
using host_session::Status;
using session_fixture::MemoryInput;
using test_fixtures::FailingAllocations;
using test_fixtures::FixtureParams;

struct OutOfMemoryCase {
    const char *what;
    unsigned channels;
    std::vector<unsigned> blocks;  // frame sizes in turn
    // Above everything a read allocates but the thing meant to fail.
    size_t least_refused;
};

const OutOfMemoryCase kCases[] = {
    // libFLAC grows its buffers (4 bytes a sample) at the first frame of
    // 16,384 samples; its 32 KiB packet still fits.
    {"libFLAC's buffers for a larger frame", 1, {1024, 1024, 1024, 1024, 16384}, 48 << 10},
    // The packet of a 4,096-sample stereo frame (16 KiB): the plug-in
    // answers AVERROR_IO, and the runtime's buffer for a second read of
    // the input (32 KiB) does not fit either.
    {"a packet", 2, {4096}, 12 << 10},
};

class SessionOutOfMemory : public testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(SessionOutOfMemory, TheReadSaysOutOfMemoryAfterIntactBlocks)
{
    if (!test_fixtures::can_fail_allocations())
        GTEST_SKIP() << "the allocator cannot be replaced here (a sanitizer's, or not glibc's)";
    const OutOfMemoryCase &c = GetParam();
    FixtureParams params;
    params.channels = c.channels;
    params.samples = 4 * 20480;
    params.compression_level = 1;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 3);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    const MemoryInput input(test_fixtures::encode_flac_variable(params, pcm, c.blocks), false);
    Session session;
    ASSERT_TRUE(session.open(input.url()).ok());

    // One block unhindered sizes the session's own buffers.
    std::vector<uint8_t> out;
    out.reserve(expected.size());
    PcmBlock block;
    ASSERT_TRUE(session.read(block).ok());
    out.insert(out.end(), block.bytes.begin(), block.bytes.end());
    Status status;
    size_t refused = 0;
    {
        const FailingAllocations failing(c.least_refused);
        while ((status = session.read(block)).ok() && block.samples > 0)
            out.insert(out.end(), block.bytes.begin(), block.bytes.end());
        refused = failing.refused();
    }
    ASSERT_GT(refused, 0u) << "nothing large was allocated";
    EXPECT_EQ(status.kind, ErrorKind::out_of_memory) << host_session::status_facts(status);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << out.size() << " bytes";
    EXPECT_LT(out.size(), expected.size());
    // The failure stays the session's answer.
    EXPECT_EQ(session.read(block).kind, ErrorKind::out_of_memory);
}

INSTANTIATE_TEST_SUITE_P(Reads, SessionOutOfMemory, testing::ValuesIn(kCases), test_fixtures::CaseName());

}  // namespace
