// One file of plghost decode, run from its plan: open and check the input,
// pick the source (one pass, or segments on several threads), feed the sink,
// and answer the outcome. Nothing is printed here: the caller prints the
// outcome's line, in input order among several files.
#ifndef HOST_PLGHOST_DECODE_FILE_H
#define HOST_PLGHOST_DECODE_FILE_H

#include <stdio.h>

#include <string>

#include "decode_plan.h"
#include "progress.h"

struct DecodeOutcome {
    int exit_code = kExitSuccess;
    std::string message;  // for report_line; empty on success
};

// `results` is the tool's standard output, where "-" writes; `progress`
// (optional) is advanced as samples are decoded.
DecodeOutcome decode_file(const DecodePlan &plan, FileProgress *progress, FILE *results);

#endif
