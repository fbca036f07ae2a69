// flac_decore's seek over a byte source that reads short and misreports its
// size: libFLAC's search trusts both and, left alone, would read on without
// end. Every seek ends after a bounded amount of reading, and the failed one
// leaves the decoder able to seek back to the start and decode exactly.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decoder_over_memory.h"
#include "flacIO.h"
#include "flac_decore.h"
#include "flac_fixture.h"
#include "reference_decoder.h"

namespace {

// A stream the fuzzer found: frames of 16 stereo samples (STREAMINFO
// declares 100), then damage and frames of another layout. Its first eight
// bytes are the fuzz target's fault header, not part of the stream.
std::vector<uint8_t> short_reads_stream()
{
    const std::vector<uint8_t> input =
        test_fixtures::read_file(FLACDEC_FUZZ_REGRESSION_DIR "/fuzz_byte_source/seek-hang-short-reads.bin");
    return input.size() > 8 ? std::vector<uint8_t>(input.begin() + 8, input.end()) : std::vector<uint8_t>();
}

// Direct reads: only they pass the protocol's short reads on (buffered ones
// fill up), and the byte context's position, which tells report, stays put.
struct MisreportingCase {
    const char *name;
    int max_read;
    int64_t told_size;  // the stream holds 18,339 bytes
};

using test_fixtures::operator<<;

const MisreportingCase kMisreportingCases[] = {
    {"TwoByteReadsSizeTooSmall", 2, 12319},
    {"TwoByteReadsSizeTooLarge", 2, 24735},
    {"OneByteReadsSizeTooSmall", 1, 12319},
    {"OneByteReadsSizeTooLarge", 1, 24735},
};

class DecoreSeekBound : public testing::TestWithParam<MisreportingCase> {};

TEST_P(DecoreSeekBound, FailsAfterBoundedReadingAndASeekToTheStartDecodesExactly)
{
    const MisreportingCase &c = GetParam();
    const std::vector<uint8_t> stream = short_reads_stream();
    ASSERT_EQ(stream.size(), 18339u);
    // libFLAC decodes four frames, then stops at the damage.
    const test_fixtures::ReferenceDecode reference = test_fixtures::reference_decode(stream);
    ASSERT_EQ(reference.pcm.size(), 4u * 16 * 2 * 2);

    test_fixtures::MemoryContext context(stream);
    context.file->max_read = c.max_read;
    context.file->fake_size = true;
    context.file->size_answer = c.told_size;
    flac_io io(&context.pb, 1);
    flac_decore decoder(&io);
    decoder.suppress_errors_ = true;
    ASSERT_EQ(decoder.open(), 1);
    for (int i = 0; i < 4; ++i)
        test_fixtures::decode_step(decoder);

    const int64_t read_before = context.file->bytes_read;
    EXPECT_FALSE(decoder.seek_step(55));
    const uint64_t read_in_seek = static_cast<uint64_t>(context.file->bytes_read - read_before);
    EXPECT_LE(read_in_seek, flac_decore::kSeekReadFactor * static_cast<uint64_t>(c.told_size) +
                                flac_decore::kSeekReadAllowance);
    EXPECT_FALSE(decoder.m_stop);
    decoder.flush();  // as the demuxer does after a failed seek

    ASSERT_TRUE(decoder.seek_step(0));
    std::vector<uint8_t> pcm(decoder.m_pdata_pcm, decoder.m_pdata_pcm + decoder.m_pcm_size);
    const std::vector<uint8_t> rest = test_fixtures::decode_all(decoder);
    pcm.insert(pcm.end(), rest.begin(), rest.end());
    EXPECT_TRUE(pcm == reference.pcm) << pcm.size() << " bytes of " << reference.pcm.size();
}

INSTANTIATE_TEST_SUITE_P(Sources, DecoreSeekBound, testing::ValuesIn(kMisreportingCases),
                         test_fixtures::CaseName());

}  // namespace
