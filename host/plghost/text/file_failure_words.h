// The words for a file that ended without its PCM (file_failure.h), the
// same for decode and test: a damaged file ends with one sentence whichever
// command read it.
#ifndef HOST_PLGHOST_FILE_FAILURE_WORDS_H
#define HOST_PLGHOST_FILE_FAILURE_WORDS_H

#include <string>

#include "file_failure.h"

// The reason, after "FILE: ".
std::string file_failure_words(const FileFailure &failure);

// The whole line: "FILE: reason", or for an input format name that no
// plug-in registered, the reason and the list to read.
std::string file_failure_line(const FileFailure &failure);

// kExitUsage for an unknown input format name, else kExitFileError.
int file_failure_exit_code(const FileFailure &failure);

#endif
