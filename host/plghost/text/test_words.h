// The words of plghost test: a verdict line per file, and the summary.
#ifndef HOST_PLGHOST_TEST_WORDS_H
#define HOST_PLGHOST_TEST_WORDS_H

#include <stddef.h>

#include <string>

#include "file_failure.h"

// "FILE: ok", "FILE: MD5 mismatch", "FILE: no MD5 signature (decoded ok)",
// "FILE: not checked (...)", or "FILE: " and decode's words for the failure.
std::string verdict_line(const std::string &file, const FileOutcome &outcome);

// "N of M files failed the test", ", K files not checked"; empty when every
// file passed.
std::string test_summary_words(size_t failed, size_t not_checked, size_t files);

#endif
