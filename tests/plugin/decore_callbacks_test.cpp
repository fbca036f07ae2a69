// flac_decore's byte-source callbacks, flags, open and assertions, over
// fault-injecting memory files.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_over_memory.h"
#include "flacIO.h"
#include "flac_decore.h"
#include "flac_fixture.h"

namespace {

using test_fixtures::captured_stdout;
using test_fixtures::counting_bytes;
using test_fixtures::DecoderOverMemory;

TEST(DecoreConstruction, StartsWithClearStateAndItsBuffer)
{
    DecoderOverMemory over(counting_bytes(10));
    flac_decore lone;
    // One table covers both constructors: with a byte source the PCM capacity is 65535 and io_
    // points to the caller's object, without one the capacity is 3407820 and io_ is null. The
    // other fields start out the same.
    const struct {
        flac_decore *decoder;
        uint32_t capacity;
        flac_io *io;
    } cases[] = {{&over.decoder, 65535, &over.io}, {&lone, 3407820, nullptr}};
    for (const auto &c : cases) {
        EXPECT_FALSE(c.decoder->m_stop);
        EXPECT_FALSE(c.decoder->error_flag_);
        EXPECT_FALSE(c.decoder->suppress_errors_);
        EXPECT_EQ(c.decoder->metadata_index_, 0u);
        EXPECT_EQ(c.decoder->m_format_ctx, nullptr);
        EXPECT_EQ(c.decoder->io_, c.io);
        EXPECT_NE(c.decoder->m_pdata_pcm, nullptr);
        EXPECT_EQ(c.decoder->m_pcm_capacity, c.capacity);
        EXPECT_EQ(c.decoder->m_pcm_size, 0);
        EXPECT_EQ(c.decoder->m_sample_rate, 0u);
        EXPECT_EQ(c.decoder->m_total_samples, 0u);
    }
}

TEST(DecoreAssertions, NullByteSourceAborts)
{
    // EXPECT_DEATH runs the statement in a child process and matches its stderr, so the abort does
    // not end the test run. The pattern includes the file name and the number 205, so the message
    // must keep both.
    EXPECT_DEATH({ flac_decore decoder(nullptr); },
                 "^flacdec_plugin/flac_decore\\.cpp:205: failed assertion `pflac_io != NULL'\n");
}

TEST(DecoreAssertions, MissingPcmBufferAborts)
{
    flac_decore decoder;
    // The buffer is deleted in the child process; the decoder of the parent keeps its own and is
    // destroyed as usual.
    EXPECT_DEATH(
        {
            delete[] decoder.m_pdata_pcm;
            decoder.m_pdata_pcm = nullptr;
            decoder.GetBufferFillLocation();
        },
        "^flacdec_plugin/flac_decore\\.cpp:289: failed assertion `m_pdata_pcm != NULL'\n");
}

TEST(DecoreRead, DeliversWhatIsLeftThenReportsTheEnd)
{
    DecoderOverMemory over(counting_bytes(140));
    // Of 140 bytes 40 are left after this seek, so a request for 100 can be met only in part.
    ASSERT_EQ(over.io.Seek(100, SEEK_SET), 0);
    std::vector<FLAC__byte> buffer(100, 0xEE);
    size_t bytes = 100;
    // The count is both input and output: 100 asked, 40 delivered. A short read that delivers
    // something is CONTINUE; the end is reported by the next call, which delivers nothing.
    EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
    ASSERT_EQ(bytes, 40u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 40),
              std::vector<uint8_t>(over.context.file->data.begin() + 100, over.context.file->data.end()));

    // The count now holds 40 from the last call and must be set again before each read.
    bytes = 100;
    EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes),
              FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(over.decoder.eof_callback());
    // Reaching the end is no error: neither flag is set by it.
    EXPECT_FALSE(over.decoder.error_flag_);
    EXPECT_FALSE(over.decoder.m_stop);
}

TEST(DecoreRead, HugeCountsAreClampedForTheByteSource)
{
    DecoderOverMemory over(counting_bytes(40));
    std::vector<FLAC__byte> buffer(64);
    // The callback takes a size_t. SIZE_MAX is far more than the 64 bytes of the buffer, but the
    // source holds just 40, so nothing is written past it. Narrowed to a signed int without a
    // clamp, the count would turn into -1.
    size_t bytes = SIZE_MAX;
    EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
    EXPECT_EQ(bytes, 40u);
}

TEST(DecoreRead, RefusalsLeaveTheCountAlone)
{
    // Each row sets one reason to refuse. The first three are decided before the byte source is
    // asked; the read error can only come from the source, so there a read call must have been
    // made.
    const struct {
        const char *what;
        size_t asked;
        bool stop;
        bool error;
        int64_t read_error_from;
        bool reaches_source;
    } cases[] = {
        {"zero bytes", 0, false, false, -1, false},
        {"stop flag", 100, true, false, -1, false},
        {"error flag", 100, false, true, -1, false},
        // Nothing delivered although the end is not reached: a failure, not the end.
        {"read error", 100, false, false, 0, true},
    };
    for (const auto &c : cases) {
        DecoderOverMemory over(counting_bytes(1000));
        // The flags are set directly on a fresh decoder, so no earlier failure has a part in the
        // result.
        over.decoder.m_stop = c.stop;
        over.decoder.error_flag_ = c.error;
        over.context.file->read_error_from = c.read_error_from;
        std::vector<FLAC__byte> buffer(128);
        size_t bytes = c.asked;
        EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT)
            << c.what;
        // On ABORT the count keeps the value asked for, unlike at the end of the stream, where it
        // becomes 0.
        EXPECT_EQ(bytes, c.asked) << c.what;
        EXPECT_EQ(over.context.file->read_calls > 0, c.reaches_source) << c.what;
    }
}

TEST(DecoreRead, ShortReadsAreDeliveredAsTheyCome)
{
    DecoderOverMemory over(counting_bytes(1000));
    // This flac_io takes the place of the decoder's own one, and the file hands out at most 9
    // bytes a read. The callback passes those 9 on as CONTINUE instead of looping until all 100
    // have come.
    flac_io direct(&over.context.pb, 1);
    over.decoder.io_ = &direct;
    over.context.file->max_read = 9;
    std::vector<FLAC__byte> buffer(100);
    size_t bytes = 100;
    EXPECT_EQ(over.decoder.common_read_callback_(buffer.data(), &bytes),
              FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
    EXPECT_EQ(bytes, 9u);
}

TEST(DecoreSeek, OffsetsReachTheByteSourceWhole)
{
    // The large offsets would still look plausible if cut to 32 bits: 4294967306 is 2^32 + 10 and
    // would become 10, and the one with 7 in its upper half would become 500000, inside the
    // 600000-byte file. The status alone would not show that, so the target the file received is
    // compared as well.
    const struct {
        uint64_t offset;
        FLAC__StreamDecoderSeekStatus status;
        bool reaches_source;
    } cases[] = {
        {10, FLAC__STREAM_DECODER_SEEK_STATUS_OK, true},
        {2147483648ULL, FLAC__STREAM_DECODER_SEEK_STATUS_OK, true},
        {4294967306ULL, FLAC__STREAM_DECODER_SEEK_STATUS_OK, true},
        {(uint64_t(7) << 32) + 500000, FLAC__STREAM_DECODER_SEEK_STATUS_OK, true},
        // Beyond what a host's signed 64-bit offsets can name.
        {uint64_t(1) << 63, FLAC__STREAM_DECODER_SEEK_STATUS_ERROR, false},
    };
    for (const auto &c : cases) {
        DecoderOverMemory over(counting_bytes(600000));
        // Counted from here on, so that seeks made while the decoder was set up do not matter.
        const size_t seeks_before = over.context.file->seek_targets.size();
        EXPECT_EQ(over.decoder.seek_callback(c.offset), c.status) << c.offset;
        if (c.reaches_source) {
            // One callback must cause exactly one seek of the host's file.
            ASSERT_EQ(over.context.file->seek_targets.size(), seeks_before + 1);
            EXPECT_EQ(static_cast<uint64_t>(over.context.file->seek_targets.back()), c.offset);
            EXPECT_EQ(static_cast<uint64_t>(over.io.GetPosition64()), c.offset);
        } else {
            EXPECT_EQ(over.context.file->seek_targets.size(), seeks_before) << c.offset;
        }
        // An offset refused before it reaches the source sets the error flag just as a failed seek
        // does.
        EXPECT_EQ(over.decoder.error_flag_, !c.reaches_source);
    }
}

TEST(DecoreSeek, AFailedSeekMakesEveryLaterCallRefuseWithoutTheSource)
{
    DecoderOverMemory over(counting_bytes(600000));
    over.context.file->fail_seeks = true;
    // The target lies inside the file, so the injected failure is the one reason for this seek to
    // fail.
    EXPECT_EQ(over.decoder.seek_callback(400000), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
    EXPECT_TRUE(over.decoder.error_flag_);
    EXPECT_FALSE(over.decoder.m_stop);

    // The source works again from here on; whatever is refused below is refused because of
    // error_flag_, which a failed seek leaves set.
    over.context.file->fail_seeks = false;
    const int reads = over.context.file->read_calls;
    const int seeks = over.context.file->seek_calls;
    std::vector<FLAC__byte> buffer(16);
    size_t bytes = 16;
    EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(over.decoder.seek_callback(0), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
    // A marker value: tell and length must leave the caller's variable untouched when they refuse.
    FLAC__uint64 out = 777;
    EXPECT_EQ(over.decoder.tell_callback(&out), FLAC__STREAM_DECODER_TELL_STATUS_ERROR);
    EXPECT_EQ(out, 777u);
    EXPECT_EQ(over.decoder.length_callback(&out), FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR);
    EXPECT_EQ(out, 777u);
    // In the error state the end is reported although no data has been read to it.
    EXPECT_TRUE(over.decoder.eof_callback());
    // Unchanged counters prove that none of the refused calls got as far as the host's file.
    EXPECT_EQ(over.context.file->read_calls, reads);
    EXPECT_EQ(over.context.file->seek_calls, seeks);
}

TEST(DecoreTell, ReportsTheWholePosition)
{
    // 4294967295 has all 32 low bits set and must not be taken for -1, and 4294967296 + 12 would
    // become 12 if it were cut to 32 bits.
    const struct {
        int64_t host_position;
        FLAC__StreamDecoderTellStatus status;
    } cases[] = {
        {1000, FLAC__STREAM_DECODER_TELL_STATUS_OK},
        {2147483648LL, FLAC__STREAM_DECODER_TELL_STATUS_OK},
        {4294967295LL, FLAC__STREAM_DECODER_TELL_STATUS_OK},
        {4294967296LL + 12, FLAC__STREAM_DECODER_TELL_STATUS_OK},
        // Widened with its sign, and a failure.
        {-1, FLAC__STREAM_DECODER_TELL_STATUS_ERROR},
    };
    for (const auto &c : cases) {
        DecoderOverMemory over(counting_bytes(2000));
        over.context.place_at(c.host_position);
        FLAC__uint64 out = 0;
        EXPECT_EQ(over.decoder.tell_callback(&out), c.status) << c.host_position;
        // The value is stored even when the call fails: -1 comes out as the largest 64-bit number.
        // Callers have to look at the status first.
        EXPECT_EQ(out, static_cast<FLAC__uint64>(c.host_position));
        EXPECT_EQ(over.decoder.error_flag_, c.status != FLAC__STREAM_DECODER_TELL_STATUS_OK);
    }
}

TEST(DecoreLength, ReportsNonNegativeSizesOnly)
{
    // Zero is a valid length. 3000000000 would be negative as a signed 32-bit number, and
    // 5000000000 would shrink to 705032704 if cut. Negative answers leave the 555 in place.
    const struct {
        int64_t host_size;
        FLAC__StreamDecoderLengthStatus status;
        FLAC__uint64 length;
    } cases[] = {
        {1000000, FLAC__STREAM_DECODER_LENGTH_STATUS_OK, 1000000},
        {2147483647, FLAC__STREAM_DECODER_LENGTH_STATUS_OK, 2147483647},
        {0, FLAC__STREAM_DECODER_LENGTH_STATUS_OK, 0},
        {3000000000LL, FLAC__STREAM_DECODER_LENGTH_STATUS_OK, 3000000000ULL},
        {5000000000LL, FLAC__STREAM_DECODER_LENGTH_STATUS_OK, 5000000000ULL},
        // Unknown (a pipe), or the host cannot tell.
        {-1, FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR, 555},
        {AVERROR(EPIPE), FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR, 555},
    };
    for (const auto &c : cases) {
        DecoderOverMemory over(counting_bytes(10));
        over.context.file->fake_size = true;
        over.context.file->size_answer = c.host_size;
        FLAC__uint64 out = 555;
        EXPECT_EQ(over.decoder.length_callback(&out), c.status) << c.host_size;
        EXPECT_EQ(out, c.length) << c.host_size;
        // Unlike a failed seek or tell, an unknown length does not set the error flag, so such an
        // input can still be read.
        EXPECT_FALSE(over.decoder.error_flag_);
    }
}

// An input of unknown size is read until a read delivers nothing; a failed
// read is no end.
TEST(DecoreRead, UnknownSizeIsReadToWhereReadsDeliverNothing)
{
    // Both runs see a size of -1, so the end can be told only by the reads: one stops after all
    // 5000 bytes, the other at byte 3000 where the file starts to fail.
    for (const bool read_error : {false, true}) {
        SCOPED_TRACE(read_error ? "read error" : "clean end");
        DecoderOverMemory over(counting_bytes(5000));
        over.context.file->fake_size = true;
        over.context.file->size_answer = -1;
        if (read_error)
            over.context.file->read_error_from = 3000;
        std::vector<uint8_t> got;
        std::vector<FLAC__byte> buffer(1024);
        FLAC__StreamDecoderReadStatus status;
        for (;;) {
            // Not the end before a read has run into it.
            if (got.size() + 1024 < 3000) {
                // With full reads this is checked at 0 and 1024 bytes. At 2048 the next 1024 would
                // pass byte 3000, where the failing run meets its error.
                EXPECT_FALSE(over.decoder.eof_callback()) << got.size();
            }
            size_t bytes = buffer.size();
            status = over.decoder.read_callback(buffer.data(), &bytes);
            if (status != FLAC__STREAM_DECODER_READ_STATUS_CONTINUE)
                break;
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<long>(bytes));
        }
        // Bytes that came before the failure are still delivered; the error shows up in the status
        // of a later call.
        EXPECT_EQ(got.size(), read_error ? 3000u : 5000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), over.context.file->data.begin()));
        EXPECT_EQ(status, read_error ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                     : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM);
        // After a failed read the end is not reported, whereas the failed seek tested above does
        // make eof_callback return true.
        EXPECT_EQ(over.decoder.eof_callback(), !read_error);
        EXPECT_EQ(over.decoder.if_feof(), !read_error);
    }
}

// A decoder built without a byte source has a null io_. Its callbacks answer with their error
// status instead of aborting, and both end checks return true.
TEST(DecoreWithoutByteSource, CallbacksRefuse)
{
    flac_decore decoder;
    std::vector<FLAC__byte> buffer(16);
    size_t bytes = 16;
    EXPECT_EQ(decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
    FLAC__uint64 out = 0;
    EXPECT_EQ(decoder.seek_callback(0), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
    EXPECT_EQ(decoder.tell_callback(&out), FLAC__STREAM_DECODER_TELL_STATUS_ERROR);
    EXPECT_EQ(decoder.length_callback(&out), FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR);
    EXPECT_TRUE(decoder.eof_callback());
    EXPECT_TRUE(decoder.if_feof());
    // open fails before anything is printed; the check on its result runs inside the capture.
    std::string out_text = captured_stdout([&] { EXPECT_EQ(decoder.open(), -1); });
    EXPECT_EQ(out_text, "");
}

TEST(DecoreErrorCallback, StopsAndReportsUnlessSuppressed)
{
    // m_stop is set in either case. Suppressing leaves out the printed line and error_flag_, and
    // that flag is what decides whether a later seek is refused.
    const struct {
        bool suppress;
        FLAC__StreamDecoderErrorStatus status;
        const char *printed;
        bool error_flag;
    } cases[] = {
        {false, FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC,
         "ERROR: got error callback: err = 0 (FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)\n", true},
        {false, FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH,
         "ERROR: got error callback: err = 2 (FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)\n", true},
        {true, FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC, "", false},
    };
    for (const auto &c : cases) {
        DecoderOverMemory over(counting_bytes(600000));
        over.decoder.suppress_errors_ = c.suppress;
        EXPECT_EQ(captured_stdout([&] { over.decoder.error_callback(c.status); }), c.printed);
        EXPECT_TRUE(over.decoder.m_stop);
        EXPECT_EQ(over.decoder.error_flag_, c.error_flag);

        // Reads stay refused, also after a seek (which still works when suppressed).
        EXPECT_EQ(over.decoder.seek_callback(300000) == FLAC__STREAM_DECODER_SEEK_STATUS_OK, c.suppress);
        // Taken after the seek, so that only a read made by the callback below could change it.
        const int reads = over.context.file->read_calls;
        std::vector<FLAC__byte> buffer(16);
        size_t bytes = 16;
        EXPECT_EQ(over.decoder.read_callback(buffer.data(), &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
        EXPECT_EQ(over.context.file->read_calls, reads);
    }
}

TEST(DecoreOpen, ReadsTheMetadataOfAValidStream)
{
    test_fixtures::FixtureParams params;
    params.channels = 2;
    params.bits_per_sample = 16;
    params.sample_rate = 44100;
    // 44100 samples at 44100 Hz, which makes the duration checked below exactly one second.
    params.samples = 441000 / 10;
    DecoderOverMemory over(test_fixtures::make_flac(params));
    EXPECT_EQ(over.decoder.open(), 1);
    EXPECT_EQ(over.decoder.m_sample_rate, 44100u);
    EXPECT_EQ(over.decoder.m_channels, 2u);
    EXPECT_EQ(over.decoder.m_bits_per_sample, 16u);
    EXPECT_EQ(over.decoder.m_total_samples, params.samples);
    EXPECT_DOUBLE_EQ(over.decoder.m_duration, 1.0);

    // A second open finds the base initialised already.
    EXPECT_EQ(over.decoder.open(), -1);
}

TEST(DecoreOpen, FailsOnInputThatIsNotFlac)
{
    // Zeros hold neither the "fLaC" marker nor a frame to sync to.
    DecoderOverMemory over(std::vector<uint8_t>(5000, 0));
    const std::string out = captured_stdout([&] { EXPECT_EQ(over.decoder.open(), -1); });
    EXPECT_EQ(over.decoder.m_sample_rate, 0u);
    // Either nothing is printed or the output starts with the error line; rfind with position 0
    // matches at the start only. The error number is left open.
    EXPECT_TRUE(out.empty() || out.rfind("ERROR: got error callback: err = ", 0) == 0) << out;
}

TEST(DecoreOpen, FailsWhenTheByteSourceFails)
{
    DecoderOverMemory over(test_fixtures::make_flac(test_fixtures::FixtureParams{}));
    // The stream itself is valid, so open can fail only because the first read does. The sample
    // rate then stays 0, as no metadata has arrived.
    over.context.file->read_error_from = 0;
    EXPECT_EQ(over.decoder.open(), -1);
    EXPECT_EQ(over.decoder.m_sample_rate, 0u);
}

}  // namespace
