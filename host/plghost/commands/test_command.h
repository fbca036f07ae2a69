// plghost test: decodes files through their input format and codec without
// writing output, and checks the PCM against the MD5 signature in the
// stream's STREAMINFO, read from the bytes the decode reads. The files are
// read by decode's own source (file_source.h), in segments for one long file
// given several threads, into the MD5 sink alone. One verdict line per file
// on standard output, in input order: "FILE: ok", "FILE: MD5 mismatch",
// "FILE: no MD5 signature (decoded ok)", "FILE: not checked (24 bits per
// sample; ...)" for a depth the plug-in does not decode, or "FILE: " and why
// decoding or reading the signature failed, in decode's words.
#ifndef HOST_PLGHOST_TEST_COMMAND_H
#define HOST_PLGHOST_TEST_COMMAND_H

#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "file_failure.h"
#include "progress.h"

struct TestOptions {
    std::vector<std::string> files;
    std::string input_format;  // empty: probe
    int jobs = 0;              // threads; 0: one per available core
    ProgressMode progress = ProgressMode::automatic;
};

struct TestVerdict {
    enum class Result { passed, passed_unsigned, failed, not_checked };
    Result result = Result::failed;
    std::optional<FileFailure> failure;  // failed, and why; not_checked: the depth
    // The sessions that decoded a share of the file: more than one when it
    // was read in segments.
    size_t sessions_decoding = 0;
};

// Decodes and checks one file on up to `threads` threads.
TestVerdict test_file(const std::string &file, const std::string &input_format, int threads,
                      FileProgress *progress);

int run_test(const TestOptions &options, FILE *results);

#endif
