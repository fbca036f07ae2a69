// The plghost commands. Each writes its result to `out` and diagnostics to
// standard error, and answers the process's exit code.
#ifndef HOST_PLGHOST_COMMANDS_H
#define HOST_PLGHOST_COMMANDS_H

#include <stdio.h>

#include <string>

#include "host_session.h"

struct FileProgress;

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
    std::string file;          // "-": standard input
    std::string input_format;  // empty: probe
    // Empty: the input's base name with the format's extension, in the
    // current folder; "-" or "/dev/stdout": standard output.
    std::string output;
    std::string output_format = "wav";
    bool overwrite = false;  // an existing regular file may be replaced
    bool seek = false;
    std::string start_seconds = "0";  // decimal seconds, as given
    // Threads for this one file: more than 1 cuts a seekable file of known
    // length into segments decoded at once (segmented_decode.h).
    int jobs = 1;
    FileProgress *progress = nullptr;  // optional: advanced as samples are written
};

// The output's name for `input` when none is given: its base name without
// the last extension, then "." and `extension` ("song.flac": "song.wav").
std::string default_output_name(const std::string &input, const std::string &extension);

int run_formats(FILE *out);
int run_probe(const ProbeOptions &options, FILE *out);
int run_info(const InfoOptions &options, FILE *out);
int run_decode(const DecodeOptions &options, FILE *out);

// Prints "plghost: MESSAGE" on stderr, after anything the plug-ins printed
// before it (on a worker thread, into its ReportCapture). Every line of the
// tool's own goes through here.
void report_line(const std::string &message);
// report_line("SUBJECT: REASON"), answering kExitFileError.
int report_failure(const std::string &subject, const std::string &reason);
// The same for a file that did not open; an unknown input format name is a
// usage error (kExitUsage).
int report_open_failure(const std::string &file, const host_session::Status &status);

#endif
