// The plghost commands. Each writes its result to `out` and diagnostics to
// standard error, and answers the process's exit code.
#ifndef HOST_PLGHOST_COMMANDS_H
#define HOST_PLGHOST_COMMANDS_H

#include <stdio.h>

#include <string>

enum ExitCode {
    kExitSuccess = 0,
    kExitFileError = 1,  // a file could not be handled: "plghost: FILE: reason"
    kExitUsage = 2,
};

struct ProbeOptions {
    std::string file;
    bool json = false;
};

struct InfoOptions {
    std::string file;
    std::string input_format;  // empty: probe
    bool json = false;
};

struct DecodeOptions {
    std::string file;
    std::string input_format;  // empty: probe
    std::string output;        // empty: the input's base name with the format's extension; "-": out
    std::string output_format = "wav";
    bool seek = false;
    double start_seconds = 0.0;
};

int run_formats(FILE *out);
int run_probe(const ProbeOptions &options, FILE *out);
int run_info(const InfoOptions &options, FILE *out);
int run_decode(const DecodeOptions &options, FILE *out);

#endif
