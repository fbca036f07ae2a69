// The commands that describe: formats, probe and info. Each writes its
// result to `out` and diagnostics to standard error, and answers the
// process's exit code.
#ifndef HOST_PLGHOST_DESCRIBE_COMMANDS_H
#define HOST_PLGHOST_DESCRIBE_COMMANDS_H

#include <stdio.h>

#include <string>

#include "reports.h"

struct ProbeOptions {
    std::string file;
    bool json = false;
};

struct InfoOptions {
    std::string file;
    std::string input_format;  // empty: probe
    bool json = false;
};

int run_formats(FILE *out);
int run_probe(const ProbeOptions &options, FILE *out);
int run_info(const InfoOptions &options, FILE *out);

#endif
