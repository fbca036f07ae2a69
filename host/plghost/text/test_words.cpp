#include "test_words.h"

#include "file_names.h"

namespace {

std::string count_of_files(size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string verdict_words(const TestVerdict &verdict)
{
    switch (verdict.result) {
    case TestVerdict::Result::passed: return "ok";
    case TestVerdict::Result::passed_unsigned: return "no MD5 signature (decoded ok)";
    case TestVerdict::Result::not_checked:
        return "not checked (" + std::to_string(verdict.failure->info.bits_per_sample) +
               " bits per sample; the plug-in decodes 8 and 16)";
    case TestVerdict::Result::failed: break;
    }
    return file_failure_words(*verdict.failure);
}

}  // namespace

std::string verdict_line(const std::string &file, const TestVerdict &verdict)
{
    return shown_name(file) + ": " + verdict_words(verdict);
}

std::string test_summary_words(size_t failed, size_t not_checked, size_t files)
{
    std::string summary;
    if (failed > 0)
        summary = std::to_string(failed) + " of " + std::to_string(files) + " files failed the test";
    if (not_checked > 0)
        summary += (summary.empty() ? "" : ", ") + count_of_files(not_checked) + " not checked";
    return summary;
}
