// test's verdict lines and summary from values.
#include <string>

#include <gtest/gtest.h>

#include "test_words.h"

namespace {

// Outcomes are built without running a test of any file: passed() has no failure and varies only
// whether a signature was checked, and failed() carries an input failure of the given kind.
// verdict_line turns an outcome into the line for one file, and test_summary_words turns the
// counts of a whole run into its closing words.
FileOutcome passed(bool signature_checked)
{
    FileOutcome outcome;
    outcome.signature_checked = signature_checked;
    return outcome;
}

FileOutcome failed(FileFailure::Kind kind)
{
    FileOutcome outcome;
    FileFailure failure;
    failure.kind = kind;
    failure.input = "ignored.flac";  // the line names the file it is given
    // Only the depth_not_decoded line may show this depth; the other kinds ignore it.
    failure.info.bits_per_sample = 24;
    outcome.input = failure;
    return outcome;
}

TEST(TestWords, VerdictLines)
{
    using Kind = FileFailure::Kind;
    const struct {
        FileOutcome outcome;
        const char *line;
    } cases[] = {
        {passed(true), "a\\n.flac: ok"},
        {passed(false), "a\\n.flac: no MD5 signature (decoded ok)"},
        {failed(Kind::depth_not_decoded),
         "a\\n.flac: not checked (24 bits per sample; the plug-in decodes 8 and 16)"},
        {failed(Kind::md5_mismatch), "a\\n.flac: MD5 mismatch"},
        {failed(Kind::no_audio), "a\\n.flac: no audio decoded"},
        {failed(Kind::out_of_memory), "a\\n.flac: out of memory"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(verdict_line("a\n.flac", c.outcome), c.line);
}

TEST(TestWords, Summary)
{
    // Files not checked are counted apart from the failed ones, but both are part of the total, as
    // in 1 failed and 2 not checked of 3. A part whose count is 0 is left out, so a run without
    // either gives an empty string. The singular "1 file" is used for the unchecked count only.
    const struct {
        size_t failed, not_checked, files;
        const char *words;
    } cases[] = {
        {0, 0, 5, ""},
        {1, 0, 5, "1 of 5 files failed the test"},
        {0, 1, 5, "1 file not checked"},
        {0, 2, 5, "2 files not checked"},
        {3, 1, 7, "3 of 7 files failed the test, 1 file not checked"},
        {1, 2, 3, "1 of 3 files failed the test, 2 files not checked"},
    };
    // The three counts are printed on a mismatch, since the empty summary alone would not tell the
    // case.
    for (const auto &c : cases)
        EXPECT_EQ(test_summary_words(c.failed, c.not_checked, c.files), c.words)
            << c.failed << " " << c.not_checked << " " << c.files;
}

}  // namespace
