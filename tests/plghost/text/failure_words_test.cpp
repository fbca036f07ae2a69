// plghost's words for the session's facts: FLAC's words only for the FLAC
// input format, a read error's cause wherever it is known, and a damaged
// read after a seek taken for a failed seek only where the format says so.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "failure_words.h"

namespace {

using host_session::Call;
using host_session::ErrorKind;
using host_session::Status;

// The tests make Status and FrameMismatch values and compare failure_words' answer with the
// expected sentence. The first test sends each status through failure_words and is_failed_seek, so
// the wording and the classification cannot drift apart. The second passes a header and a
// mismatching frame along with the status, then the status alone, to check the detailed and the
// general sentence. status_of builds the status for both.
Status status_of(ErrorKind kind, Call call, const char *format, int system_error = 0, bool after_seek = false)
{
    Status status;
    status.kind = kind;
    status.call = call;
    status.format = format;
    status.system_error = system_error;
    status.after_seek = after_seek;
    // The sample is set for every status, so the cases also show that it is printed only when the
    // words speak of a seek.
    status.sample = 4410;
    return status;
}

TEST(FailureWords, FormatWordsOnlyForTheirFormat)
{
    // Most statuses come in pairs that differ in one value. With after_seek set, damaged data is a
    // failed seek for flac_decore but stays "damaged data" for other. A system_error of EIO adds
    // its cause after a colon, and 0 adds nothing. EISDIR replaces the "cannot open" wording
    // instead of following it.
    const struct {
        Status status;
        const char *words;
    } cases[] = {
        {status_of(ErrorKind::damaged_data, Call::read, "flac_decore"), "damaged FLAC data"},
        {status_of(ErrorKind::damaged_data, Call::read, "other"), "damaged data"},
        {status_of(ErrorKind::damaged_data, Call::read, "flac_decore", 0, true),
         "cannot seek to sample 4410: it lies past the end of the stream, or the data there is damaged"},
        {status_of(ErrorKind::damaged_data, Call::read, "other", 0, true), "damaged data"},
        {status_of(ErrorKind::bad_header, Call::open, "flac_decore", EIO),
         "cannot read the FLAC header: read error: input/output error"},
        {status_of(ErrorKind::bad_header, Call::open, "other", EIO),
         "cannot read the header as other: read error: input/output error"},
        {status_of(ErrorKind::bad_header, Call::open, "other"), "cannot read the header as other"},
        {status_of(ErrorKind::format_change, Call::read, "other"),
         "a frame's sample rate, channel count or depth differs from the header"},
        {status_of(ErrorKind::read_error, Call::open, "", EIO), "read error: input/output error"},
        {status_of(ErrorKind::read_error, Call::read, "flac_decore"), "read error"},
        {status_of(ErrorKind::cannot_open, Call::open, "", EACCES), "cannot open: permission denied"},
        {status_of(ErrorKind::cannot_open, Call::open, "", EMFILE), "cannot open: too many open files"},
        {status_of(ErrorKind::cannot_open, Call::open, "", EISDIR), "it is a folder, not a file"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failure_words(c.status), c.words) << host_session::status_facts(c.status);
        // Searching with rfind from position 0 tests for a prefix, so the expected answer follows
        // from the words themselves. Only the flac_decore case with after_seek set begins with
        // "cannot seek"; a new case with that beginning must be a failed seek as well.
        EXPECT_EQ(is_failed_seek(c.status), std::string(c.words).rfind("cannot seek", 0) == 0)
            << host_session::status_facts(c.status);
    }
}

}  // namespace

// The frame found unlike STREAMINFO is worded field by field, every field
// that differs, and the first frame without a sample number.
TEST(FailureWords, AFrameUnlikeTheHeaderNamesEveryFieldThatDiffers)
{
    // The declared values stay at 2 channels, 44100 Hz and 16 bits, so a case differs only where
    // its arguments do. In frame(4096, 6, 48000, 16) two fields differ, and the depth goes
    // unmentioned.
    const auto frame = [](uint64_t sample, unsigned channels, unsigned rate, unsigned bits) {
        FrameMismatch mismatch;
        mismatch.sample = sample;
        mismatch.channels = channels;
        mismatch.sample_rate = rate;
        mismatch.bits_per_sample = bits;
        mismatch.declared_channels = 2;
        mismatch.declared_rate = 44100;
        mismatch.declared_bits = 16;
        return mismatch;
    };
    const struct {
        FrameMismatch frame;
        const char *words;
    } cases[] = {
        {frame(0, 1, 44100, 16), "frame has 1 channel, STREAMINFO says 2"},
        {frame(4096, 6, 48000, 16),
         "frame at sample 4096 has 6 channels, STREAMINFO says 2, and 48000 Hz, STREAMINFO says 44100"},
        {frame(4096, 2, 44100, 8), "frame at sample 4096 has 8 bits per sample, STREAMINFO says 16"},
    };
    // The status carries sample 4410, yet the expected words say 4096: the position comes from the
    // mismatch and not from the status.
    const Status status = status_of(ErrorKind::format_change, Call::read, "flac_decore");
    for (const auto &c : cases)
        EXPECT_EQ(failure_words(status, FlacHeader(), c.frame), c.words);
    // Without a frame to describe, the same status falls back to the general sentence. It says
    // STREAMINFO where the format "other" is told "the header".
    EXPECT_EQ(failure_words(status), "a frame's sample rate, channel count or depth differs from STREAMINFO");
}
