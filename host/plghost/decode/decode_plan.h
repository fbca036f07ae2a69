// decode's and test's command lines become one DecodePlan per file
// (plan_decode, plan_test), or refusals; each plan is run by the one
// pipeline (file_pipeline.h) and ends in a FileOutcome, which the command
// words and prints in input order. Nothing is printed on the way.
#ifndef HOST_PLGHOST_DECODE_PLAN_H
#define HOST_PLGHOST_DECODE_PLAN_H

#include <optional>
#include <string>
#include <vector>

#include <stdio.h>

#include "exit_codes.h"
#include "file_plan.h"
#include "plan_refusal.h"
#include "progress.h"

enum class OutputFormat { wav, raw };

// "wav" or "raw": the option's value and the output's extension.
const char *output_format_name(OutputFormat format);

// The format an output name asks for: raw for ".raw" and ".pcm", else WAV.
OutputFormat format_of_name(const std::string &path);

// The decode command line, as parsed once.
struct DecodeOptions {
    std::vector<std::string> files;  // "-": standard input (alone)
    std::string input_format;        // empty: probe
    // Empty: each output beside its input, named after it with the format's
    // extension. One file: the output file ("-" or "/dev/stdout": standard
    // output), or, when it is a folder or ends in "/", the folder to write
    // it in. Several: the folder for their outputs, an existing one or a
    // name ending in "/" (anything else is refused). A folder is created if
    // missing.
    std::string output;
    // Unset: raw when the output file is named *.raw or *.pcm, else WAV.
    std::optional<OutputFormat> format;
    bool overwrite = false;  // an existing regular file may be replaced
    // --start and --until, as the command line read them; unset: from the
    // first sample, to the end.
    std::optional<TimeArgument> start, until;
    int jobs = 0;  // threads; 0: one per available core
    // A decode of the whole stream (no --start, no --until) is checked
    // against the stream's MD5 signature, when it carries one.
    bool check_md5 = true;
    // Damage does not end the file: its stretch is written as silence and
    // the decode goes on past it (--keep-going).
    bool keep_going = false;
    ProgressMode progress = ProgressMode::automatic;
};

// The test command line, as parsed once.
struct TestOptions {
    std::vector<std::string> files;  // "-": standard input
    std::string input_format;        // empty: probe
    int jobs = 0;                    // threads; 0: one per available core
    bool keep_going = false;         // every damaged stretch is listed, not only the first
    bool json = false;               // the verdicts as one JSON object
    ProgressMode progress = ProgressMode::automatic;
};

// One file to decode: what its source reads (the samples are round(TIME ×
// rate) once the open knows the rate; more than one thread may cut the file
// into segments), and where its PCM goes.
struct DecodePlan {
    SourceRequest source;
    // false: test's plan, whose PCM goes to the MD5 check alone, and whose
    // `output`, `format` and `overwrite` are unused.
    bool writes_output = true;
    std::string output;  // a path, or "-" / "/dev/stdout"
    OutputFormat format = OutputFormat::wav;
    bool overwrite = false;
    bool check_md5 = true;  // as in DecodeOptions
};

// The plans, or the refusals that stop the command before any work, all
// usage errors (kExitUsage): the options' own, two inputs with one output
// name, an output that is one of the inputs (standard output too, through
// `results`).
struct PlannedDecode {
    int exit_code = kExitSuccess;
    std::vector<PlanRefusal> refusals;
    std::vector<DecodePlan> plans;
    std::string output_folder;  // several files: the folder to create, or empty
    int files_at_once = 1;
};
PlannedDecode plan_decode(const DecodeOptions &options, FILE *results);
// test's plans: every file checked against its MD5 signature, nothing
// written; refused, as decode is, when standard input is named twice.
PlannedDecode plan_test(const TestOptions &options);

#endif
