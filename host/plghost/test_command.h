// plghost test: decodes files through their input format and codec without
// writing output, and checks the PCM against the MD5 signature in the
// stream's STREAMINFO, read from the bytes the decode reads. One verdict line
// per file on standard output, in input order: "FILE: ok", "FILE: MD5
// mismatch", "FILE: no MD5 signature (decoded ok)", "FILE: not checked (24
// bits per sample; ...)" for a depth the plug-in does not decode, or "FILE: "
// and why decoding or reading the signature failed.
#ifndef HOST_PLGHOST_TEST_COMMAND_H
#define HOST_PLGHOST_TEST_COMMAND_H

#include <stdio.h>

#include <string>
#include <vector>

#include "progress.h"

struct TestOptions {
    std::vector<std::string> files;
    std::string input_format;  // empty: probe
    int jobs = 0;              // files checked at once; 0: one per available core
    ProgressMode progress = ProgressMode::automatic;
};

struct TestVerdict {
    enum class Result { passed, failed, not_checked };
    Result result = Result::failed;
    bool usage_error = false;  // an unknown input format name
    std::string text;          // after "FILE: "
};

// Decodes and checks one file.
TestVerdict test_file(const std::string &file, const std::string &input_format, FileProgress *progress);

int run_test(const TestOptions &options, FILE *results);

#endif
