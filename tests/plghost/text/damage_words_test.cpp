// The report of a decode that went on past damage, from its values: each
// stretch's samples and clock times, what became of it, and the summary's
// count and share.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "damage_words.h"
#include "failure_words.h"

namespace {

using host_session::ErrorKind;
using Then = DamagedStretch::Then;

// Builds the failure that both tests put into words. `end` is the sample count that the share lost
// is measured against, with UINT64_MAX for a stream of unknown length. The input's name holds a
// newline on purpose, so that the lines made from it show whether it is escaped.
FileFailure damaged_file(uint64_t end, std::vector<DamagedStretch> stretches)
{
    FileFailure failure;
    failure.kind = FileFailure::Kind::damaged;
    failure.input = "old\n.flac";
    // Clock times are a sample's number divided by this rate, cut to milliseconds and not rounded:
    // 308699 / 44100 is 6.99998 s and must read 0:00:06.999.
    failure.info.sample_rate = 44100;
    failure.info.channels = 2;
    failure.end = end;
    failure.damaged = std::move(stretches);
    return failure;
}

// `end` is one past the last sample lost, so 81920 to 86016 is 4,096 samples and is worded as
// "81920 to 86015". An `end` of UINT64_MAX is worded as "the end".
DamagedStretch stretch(uint64_t first, uint64_t end, Then then, ErrorKind cause = ErrorKind::damaged_data)
{
    DamagedStretch stretch;
    stretch.first = first;
    stretch.end = end;
    stretch.then = then;
    stretch.cause.kind = cause;
    stretch.cause.format = "flac_decore";
    return stretch;
}

TEST(DamageWords, EachStretchNamesItsSamplesTimesAndWhatBecameOfIt)
{
    struct Case {
        DamagedStretch stretch;
        // True when samples are written, false for a check alone. It decides between "the output
        // ends" and "the check ends", and whether silence is mentioned.
        bool output;
        std::string words;  // before the cause
        // Why decoding could not go on past the stretch; empty where it did go on or where the
        // input itself ends.
        std::string after_cause;
    };
    // 44,100 Hz: sample 81920 falls in 1.857 s, 3,600 s is sample 158760000.
    const Case cases[] = {
        {stretch(81920, 86016, Then::silenced), true,
         "samples 81920 to 86015 (0:00:01.857 to 0:00:01.950) lost, written as silence", ""},
        {stretch(81920, 86016, Then::silenced), false,
         "samples 81920 to 86015 (0:00:01.857 to 0:00:01.950) lost", ""},
        {stretch(158760000, 158760001, Then::silenced), true,
         "samples 158760000 to 158760000 (1:00:00.000 to 1:00:00.000) lost, written as silence", ""},
        {stretch(0, 308700, Then::input_ends, ErrorKind::cut_short), true,
         "samples 0 to 308699 (0:00:00.000 to 0:00:06.999) lost, and the output ends before them", ""},
        {stretch(4096, 308700, Then::input_ends, ErrorKind::cut_short), false,
         "samples 4096 to 308699 (0:00:00.092 to 0:00:06.999) lost, and the check ends before them", ""},
        {stretch(4096, 308700, Then::cannot_seek), true,
         "samples 4096 to 308699 (0:00:00.092 to 0:00:06.999) lost, and the output ends before them",
         ", and the input cannot seek past it (a pipe or standard input)"},
        {stretch(4096, 308700, Then::nothing_after), true,
         "samples 4096 to 308699 (0:00:00.092 to 0:00:06.999) lost, and the output ends before them",
         ", and no frame after it decodes"},
        {stretch(4096, UINT64_MAX, Then::no_length), true,
         "samples 4096 to the end (0:00:00.092 to the end) lost, and the output ends before them",
         ", and the stream declares no length, which a seek past it needs"},
    };
    for (const Case &c : cases) {
        // The file's length does not limit the wording of a stretch: the case at one hour lies far
        // past sample 308700 and is still named in full.
        const FileFailure failure = damaged_file(308700, {c.stretch});
        // The cause's text is taken from failure_words itself, so this test fixes only what stands
        // around it and need not change when a cause is reworded.
        EXPECT_EQ(damaged_stretch_words(c.stretch, failure, c.output),
                  c.words + ": " + failure_words(c.stretch.cause) + c.after_cause);
        const std::vector<std::string> lines = damaged_stretch_lines(failure, c.output);
        ASSERT_EQ(lines.size(), 1u);
        // The newline in the input's name must come out as a backslash and an "n", which keeps the
        // report of a stretch on one line.
        EXPECT_EQ(lines[0], "old\\n.flac: " + damaged_stretch_words(c.stretch, failure, c.output));
    }
}

TEST(DamageWords, TheSummaryCountsTheStretchesAndTheShareLost)
{
    struct Case {
        FileFailure failure;
        std::string summary;
    };
    // The two signed variants differ only in `start_text`. With a signature present the summary
    // adds that the MD5 check does not apply; once a start is set as well, that remark must be
    // gone.
    FileFailure signed_stream = damaged_file(308700, {stretch(81920, 86016, Then::silenced)});
    signed_stream.header.signature.state = StreamSignature::State::present;
    FileFailure signed_part = signed_stream;
    signed_part.start_text = "1";
    // Shares are rounded to two decimals, unlike the clock times: 4096 / 308700 is 1.327% and
    // reads 1.33%. A loss too small to show reads "less than 0.01%" and not 0.00%. With an unknown
    // length there is no share: the 10 samples of the closed stretch are counted, and the open one
    // is told apart by its first sample, though both count as stretches.
    const Case cases[] = {
        {damaged_file(308700,
                      {stretch(81920, 86016, Then::silenced), stretch(163840, 167936, Then::silenced)}),
         "damaged: 2 stretches, 8192 of 308700 samples lost (2.65%)"},
        {signed_stream,
         "damaged: 1 stretch, 4096 of 308700 samples lost (1.33%); the MD5 check does not apply"},
        {signed_part, "damaged: 1 stretch, 4096 of 308700 samples lost (1.33%)"},
        {damaged_file(100000000, {stretch(5, 6, Then::silenced)}),
         "damaged: 1 stretch, 1 of 100000000 samples lost (less than 0.01%)"},
        {damaged_file(200, {stretch(0, 200, Then::silenced)}),
         "damaged: 1 stretch, 200 of 200 samples lost (100.00%)"},
        {damaged_file(3, {stretch(1, 2, Then::silenced)}),
         "damaged: 1 stretch, 1 of 3 samples lost (33.33%)"},
        {damaged_file(UINT64_MAX,
                      {stretch(10, 20, Then::silenced), stretch(4096, UINT64_MAX, Then::no_length)}),
         "damaged: 2 stretches, 10 samples lost, and every sample from 4096 to the end, of unknown length"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(damage_summary_words(c.failure), c.summary);
    }
}

}  // namespace
