// The decoder's self-test harness: its progress and failure lines, and the
// metadata check against an expected sequence.
#include <errno.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include "decoder_over_memory.h"
#include "flacIO.h"
#include "flac_decore.h"
#include "flac_fixture.h"
#include "reference_decoder.h"

namespace {

using test_fixtures::captured_stdout;

// The two tags put a VORBIS_COMMENT block right behind STREAMINFO; the metadata test below relies
// on that order and asserts it before using the blocks.
std::vector<uint8_t> tagged_fixture()
{
    test_fixtures::FixtureParams params;
    params.samples = 9000;
    params.tags = {"TITLE=Self test", "ARTIST=Harness"};
    return test_fixtures::make_flac(params);
}

using Decoder = test_fixtures::DecoderOverMemory;

class DecoreSelfTest : public testing::Test {
protected:
    // The expected sequence is set through a free function that takes no decoder, so it outlives
    // the decoder of the test that set it. Clearing it here, even after a failed ASSERT, keeps a
    // later test from comparing against pointers into a dead test's local arrays and freed blocks.
    void TearDown() override { flac_decore_set_expected_metadata(nullptr, 0); }
};

TEST_F(DecoreSelfTest, APassingRunPrintsThreeLines)
{
    test_fixtures::FixtureParams params;
    params.samples = 9000;
    // The source PCM is kept apart from the encoded stream so that the decoded bytes can be
    // compared with it afterwards.
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    Decoder d(test_fixtures::encode_flac(params, pcm));
    bool passed = false;
    const std::string out = captured_stdout([&] { passed = d.decoder.test_respond(); });
    EXPECT_TRUE(passed);
    EXPECT_EQ(out, "testing init()... OK\n"
                   "testing process_until_end_of_stream()... OK\n"
                   "testing finish()... OK\n");
    // The run went through the decoder's own callbacks: the last frame is in the buffer.
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    // An empty buffer would make the comparison below succeed on zero bytes, so the size has to be
    // positive first.
    ASSERT_GT(d.decoder.m_pcm_size, 0);
    // The buffer holds the end of the stream rather than all of it, so it is matched against the
    // last m_pcm_size bytes of the expected PCM.
    EXPECT_TRUE(std::equal(d.decoder.m_pdata_pcm, d.decoder.m_pdata_pcm + d.decoder.m_pcm_size,
                           expected.end() - d.decoder.m_pcm_size));
    // A finished libFLAC decoder is back in the uninitialized state, which shows that the run
    // closed what it had initialised.
    EXPECT_EQ(d.decoder.get_state(), FLAC__STREAM_DECODER_UNINITIALIZED);
}

// A decoder that was never initialised reports state 9. With a null message the line goes straight
// from "FAILED" to the state; otherwise the message stands between them, set off by commas. The
// result is false in both cases.
TEST_F(DecoreSelfTest, DieReportsTheState)
{
    flac_decore decoder;
    const struct {
        const char *message;
        const char *line;
    } cases[] = {
        {nullptr, "FAILED, state = 9 (FLAC__STREAM_DECODER_UNINITIALIZED)\n"},
        {"init refused", "FAILED, init refused, state = 9 (FLAC__STREAM_DECODER_UNINITIALIZED)\n"},
    };
    for (const auto &c : cases) {
        // Starting from true means that the false checked below can only come from die().
        bool answer = true;
        EXPECT_EQ(captured_stdout([&] { answer = decoder.die(c.message); }), c.line);
        EXPECT_FALSE(answer);
    }
}

// open() leaves the decoder past the metadata in state 2, and libFLAC accepts an init only in the
// uninitialized state. The run must therefore stop at its first step, before it resets its own
// counters or moves the input.
TEST_F(DecoreSelfTest, AfterOpenInitIsRefusedAndNothingElseTouched)
{
    Decoder d(tagged_fixture());
    ASSERT_EQ(d.decoder.open(), 1);
    // An arbitrary non-zero mark: a run that gets past init sets the index back to 0, as the
    // refused-rewind test shows.
    d.decoder.metadata_index_ = 5;
    const int reads = d.context.file->read_calls;
    const int seeks = d.context.file->seek_calls;
    // The position is checked as well as the call counters, because reading from bytes already
    // buffered would move it without a call to the file.
    const int64_t position = url_ftell(&d.context.pb);
    bool passed = true;
    const std::string out = captured_stdout([&] { passed = d.decoder.test_respond(); });
    EXPECT_FALSE(passed);
    EXPECT_EQ(out, "testing init()... FAILED, state = 2 (FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)\n");
    EXPECT_EQ(d.decoder.metadata_index_, 5u);
    EXPECT_EQ(d.context.file->read_calls, reads);
    EXPECT_EQ(d.context.file->seek_calls, seeks);
    EXPECT_EQ(url_ftell(&d.context.pb), position);
}

// Initialising needs no input, so the first line still ends in OK; the missing source shows only
// at the rewind, which reports EBADF.
TEST_F(DecoreSelfTest, WithoutAByteSourceTheRewindFails)
{
    flac_decore decoder;
    bool passed = true;
    const std::string out = captured_stdout([&] { passed = decoder.test_respond(); });
    EXPECT_FALSE(passed);
    EXPECT_EQ(out, "testing init()... OK\nFAILED rewinding input, errno = " + std::to_string(EBADF) + "\n");
}

TEST_F(DecoreSelfTest, ARefusedRewindEndsTheRun)
{
    std::vector<uint8_t> flac = tagged_fixture();
    // The zero padding makes offset 90000 lie inside the file, however small the encoded stream
    // is.
    flac.resize(flac.size() + 100000, 0);
    Decoder d(flac);
    // Far from the start, so the rewind has to ask the protocol.
    ASSERT_EQ(d.io.Seek(90000, SEEK_SET), 0);
    // Set only after the Seek above, which has to succeed for the test to start far from the
    // beginning.
    d.context.file->fail_seeks = true;
    // The index falls from 3 to 0 although the run fails, so the reset does not depend on a
    // successful rewind.
    d.decoder.metadata_index_ = 3;
    bool passed = true;
    const std::string out = captured_stdout([&] { passed = d.decoder.test_respond(); });
    EXPECT_FALSE(passed);
    EXPECT_EQ(d.decoder.metadata_index_, 0u);
    const std::string prefix = "testing init()... OK\nFAILED rewinding input, errno = ";
    // Just the text before the number is compared, since the test does not fix which errno a
    // refused seek leaves. The ASSERT also guarantees that the output is not empty when back() is
    // called below.
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(DecoreSelfTest, ADecodeFailureLeavesTheLineOpen)
{
    Decoder d(tagged_fixture());
    // Set after the fixture is built and before the run, so that init still succeeds and the
    // failure falls into the decoding step.
    d.context.file->read_error_from = 200;
    bool passed = true;
    const std::string out = captured_stdout([&] { passed = d.decoder.test_respond(); });
    EXPECT_FALSE(passed);
    EXPECT_EQ(out.rfind("testing init()... OK\ntesting process_until_end_of_stream()... ", 0), 0u) << out;
    // In "testing init()... OK" the OK takes offsets 18 and 19, so a search from 20 skips it and
    // would find only one printed for a later step.
    EXPECT_EQ(out.find("OK", 20), std::string::npos) << out;
}

// Blocks parsed by the reference decoder are handed straight to the callback, so the sequence can
// be made too long or out of order without building a matching stream.
TEST_F(DecoreSelfTest, MetadataCheckAgainstTheExpectedSequence)
{
    const std::vector<uint8_t> flac = tagged_fixture();
    test_fixtures::ReferenceDecoder reference(flac);
    ASSERT_TRUE(reference.read_metadata());
    ASSERT_GE(reference.blocks.size(), 2u);
    const FLAC__StreamMetadata *streaminfo = reference.blocks[0].get();
    const FLAC__StreamMetadata *comments = reference.blocks[1].get();
    ASSERT_EQ(streaminfo->type, FLAC__METADATA_TYPE_STREAMINFO);
    ASSERT_EQ(comments->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);

    // These arrays hold borrowed pointers; the blocks belong to the reference decoder, which lives
    // until the end of the test.
    const FLAC__StreamMetadata *first_two[] = {streaminfo, comments};
    const FLAC__StreamMetadata *swapped[] = {comments, streaminfo};
    // The index counts a block before it is judged, so a rejected block is counted too. After an
    // error further blocks are ignored: with nothing expected, two are reported, but the first
    // sets the flag and the index stays at 1. The swapped case ends at 1 for the same reason.
    const struct {
        const char *what;
        const FLAC__StreamMetadata *const *expected;
        uint32_t count;
        std::vector<const FLAC__StreamMetadata *> reported;
        const char *printed;
        bool error_flag;
        uint32_t index;
    } cases[] = {
        {"nothing expected",
         nullptr,
         0,
         {streaminfo, comments},
         "0... ERROR: got more metadata blocks than expected\n",
         true,
         1},
        {"the stream's first two", first_two, 2, {streaminfo, comments}, "0... 1... ", false, 2},
        {"one more than expected",
         first_two,
         2,
         {streaminfo, comments, streaminfo},
         "0... 1... 2... ERROR: got more metadata blocks than expected\n",
         true,
         3},
        {"mismatch", swapped, 2, {streaminfo, comments}, "0... ERROR: metadata block mismatch\n", true, 1},
    };
    for (const auto &c : cases) {
        flac_decore_set_expected_metadata(c.expected, c.count);
        // A new decoder for each case starts with index 0 and a clear error flag.
        flac_decore decoder;
        const std::string out = captured_stdout([&] {
            for (const FLAC__StreamMetadata *block : c.reported)
                decoder.common_metadata_callback_(block);
        });
        EXPECT_EQ(out, c.printed) << c.what;
        EXPECT_EQ(decoder.error_flag_, c.error_flag) << c.what;
        EXPECT_EQ(decoder.metadata_index_, c.index) << c.what;
    }
}

// The number in a frame header is a union, and number_type tells which member is valid. Frame
// numbers have 32 bits, sample numbers 64, so each type has to be stored through its own member.
FLAC__Frame numbered_frame(FLAC__FrameNumberType type, uint64_t number)
{
    FLAC__Frame frame{};
    frame.header.number_type = type;
    if (type == FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER)
        frame.header.number.frame_number = static_cast<uint32_t>(number);
    else
        frame.header.number.sample_number = number;
    return frame;
}

TEST_F(DecoreSelfTest, WriteCallbackAnnouncesTheFirstFrameOnly)
{
    // Sample number 2^32 has 32 zero low bits, so a test for the first frame that looked at a
    // 32-bit value would wrongly announce it. The last case shows that a set error flag wins over
    // being first: nothing is printed and the status is ABORT.
    const struct {
        FLAC__Frame frame;
        bool error_flag;
        const char *printed;
        FLAC__StreamDecoderWriteStatus status;
    } cases[] = {
        {numbered_frame(FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER, 0), false, "content... ",
         FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE},
        {numbered_frame(FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER, 1), false, "",
         FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE},
        {numbered_frame(FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER, 0), false, "content... ",
         FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE},
        {numbered_frame(FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER, 1ULL << 32), false, "",
         FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE},
        {numbered_frame(FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER, 0), true, "",
         FLAC__STREAM_DECODER_WRITE_STATUS_ABORT},
    };
    for (const auto &c : cases) {
        flac_decore decoder;
        decoder.error_flag_ = c.error_flag;
        FLAC__StreamDecoderWriteStatus status = FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        EXPECT_EQ(captured_stdout([&] { status = decoder.common_write_callback_(&c.frame); }), c.printed);
        EXPECT_EQ(status, c.status);
    }
}

// Suppression drops both the message and the flag, so a suppressed error does not stop the
// callbacks that follow.
TEST_F(DecoreSelfTest, ErrorCallbackUnlessSuppressed)
{
    flac_decore quiet;
    quiet.suppress_errors_ = true;
    EXPECT_EQ(
        captured_stdout([&] { quiet.common_error_callback_(FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER); }),
        "");
    EXPECT_FALSE(quiet.error_flag_);

    flac_decore loud;
    EXPECT_EQ(
        captured_stdout([&] { loud.common_error_callback_(FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER); }),
        "ERROR: got error callback: err = 1 (FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)\n");
    EXPECT_TRUE(loud.error_flag_);
    // This callback records the error in error_flag_ alone; m_stop is left as it was.
    EXPECT_FALSE(loud.m_stop);

    // Once set, the error flag stops the other self-test callbacks.
    const FLAC__Frame first = numbered_frame(FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER, 0);
    // Frame 0 would give CONTINUE on a decoder without an error, so ABORT here comes from the
    // flag.
    EXPECT_EQ(loud.common_write_callback_(&first), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT);
    FLAC__StreamMetadata block{};
    EXPECT_EQ(captured_stdout([&] { loud.common_metadata_callback_(&block); }), "");
    // The block was not counted either: the flag is looked at before the index moves.
    EXPECT_EQ(loud.metadata_index_, 0u);
}

}  // namespace
