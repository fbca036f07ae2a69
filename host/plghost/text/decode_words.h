// The words of decode's own lines: the plan's refusals (test's too), before
// any file is read, the output's failures, when its PCM cannot be written
// whole, and the lines of several files.
#ifndef HOST_PLGHOST_DECODE_WORDS_H
#define HOST_PLGHOST_DECODE_WORDS_H

#include <stddef.h>

#include <string>

#include "file_failure.h"
#include "plan_refusal.h"

// The line for a refusal of the plan; a usage refusal names the help to read.
std::string plan_refusal_line(const PlanRefusal &refusal);
// The line "NAME: reason" for an output that failed.
std::string output_failure_line(const OutputFailure &failure);

// The note for an output replaced by a copy over it in place: "NAME:
// replaced in place, since ...".
std::string in_place_replacement_line(const InPlaceReplacement &replacement);

// One file of several decoded: "INPUT -> OUTPUT".
std::string decoded_line(const std::string &input, const std::string &output);
// "N of M files failed".
std::string files_failed_words(size_t failed, size_t files);
// The output folder that could not be made, for errno `error`.
std::string folder_not_created_words(int error);

// The line for a decode that failed, and its exit code.
std::string decode_failure_line(const FileOutcome &outcome);
int decode_exit_code(const FileOutcome &outcome);

#endif
