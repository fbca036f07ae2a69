/*
 * Words test results for people: one line per file, and a summary that counts failed and unchecked
 * files.
 */
#include "test_words.h"

#include "decode_reasons.h"
#include "file_failure_words.h"
#include "file_names.h"

namespace {

std::string count_of_files(size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string verdict_words(const FileOutcome &outcome)
{
    if (outcome.ok())
        return outcome.signature_checked ? "ok" : "no MD5 signature (decoded ok)";
    // Comes before the general failure words, so an undecoded depth reads as not checked and not
    // as a failure.
    if (outcome.depth_not_decoded())
        return "not checked (" + depth_not_decoded_words(outcome.input->info.bits_per_sample) + ")";
    return file_failure_words(*outcome.input);
}

}  // namespace

std::string verdict_line(const std::string &file, const FileOutcome &outcome)
{
    return shown_name(file) + ": " + verdict_words(outcome);
}

std::string test_summary_words(size_t failed, size_t not_checked, size_t files)
{
    std::string summary;
    if (failed > 0)
        summary = std::to_string(failed) + " of " + std::to_string(files) + " files failed the test";
    // The comma appears only after a failure part: 2 failed and 1 unchecked of 5 give "2 of 5
    // files failed the test, 1 file not checked".
    if (not_checked > 0)
        summary += (summary.empty() ? "" : ", ") + count_of_files(not_checked) + " not checked";
    return summary;
}
