// plghost test --json: every file's verdict in one JSON object, with the
// damaged stretches of a file as a list, for tools that keep archives.
#ifndef HOST_PLGHOST_TEST_JSON_H
#define HOST_PLGHOST_TEST_JSON_H

#include <stddef.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_failure.h"

// One file's entry: "file", "verdict" (ok, no_signature, md5_mismatch,
// not_checked, damaged or failed), "reason" (the verdict line's words),
// "samples" (those to decode, null when unknown), "samples_lost" and
// "damaged": a list of {"first", "last" (null: to the end, of unknown
// length), "first_time", "last_time", "samples", "then" (silenced,
// input_ends, cannot_seek, no_length or nothing_after), "cause"}.
nlohmann::ordered_json test_file_json(const std::string &file, const FileOutcome &outcome);

// The whole object, on one line: {"files": [...], "failed": N, "not_checked": K}.
std::string test_json_line(const std::vector<nlohmann::ordered_json> &files, size_t failed,
                           size_t not_checked);

#endif
