// plghost decode as a pipeline of values: the command line becomes one
// DecodePlan per file (plan_decode); each plan is run by decode_file
// (decode_file.h): a source (pcm_source.h) yields PCM into a sink
// (pcm_sink.h), and the file ends in a DecodeOutcome, which the batch layer
// prints in input order. Nothing is printed on the way.
#ifndef HOST_PLGHOST_DECODE_PLAN_H
#define HOST_PLGHOST_DECODE_PLAN_H

#include <string>
#include <vector>

#include "progress.h"
#include "reports.h"

enum class OutputFormat { wav, raw };

// "wav" or "raw": the option's value and the output's extension.
const char *output_format_name(OutputFormat format);

// The decode command line, as parsed once.
struct DecodeOptions {
    std::vector<std::string> files;  // "-": standard input (alone)
    std::string input_format;        // empty: probe
    // One file: the output file (empty: the input's base name with the
    // format's extension, here; "-" or "/dev/stdout": standard output).
    // Several: the folder for their outputs, created if missing (empty: here).
    std::string output;
    OutputFormat format = OutputFormat::wav;
    bool overwrite = false;    // an existing regular file may be replaced
    std::string start;         // --start SECONDS as given (checked); empty: from the first sample
    int jobs = 0;              // threads; 0: one per available core
    ProgressMode progress = ProgressMode::automatic;
};

// One file to decode.
struct DecodePlan {
    std::string input;
    std::string input_format;
    std::string output;  // a path, or "-" / "/dev/stdout"
    OutputFormat format = OutputFormat::wav;
    bool overwrite = false;
    std::string start;  // as in DecodeOptions; the sample is round(SECONDS × rate) once the rate is known
    // More than 1 cuts a seekable file of declared length into segments
    // decoded at once (pcm_source.h).
    int threads = 1;
};

// The plans, or the refusals that stop the command before any work: usage
// errors, two inputs with one output name, an output that is one of the
// inputs. `messages` are report lines, one a refusal.
struct PlannedDecode {
    int exit_code = kExitSuccess;
    std::vector<std::string> messages;
    std::vector<DecodePlan> plans;
    std::string output_folder;  // several files: the folder to create, or empty
    int files_at_once = 1;
};
PlannedDecode plan_decode(const DecodeOptions &options);

// How `jobs` threads are shared among `files` files: how many files at
// once, and how many threads each of them gets.
struct ThreadShare {
    int files_at_once = 1;
    int threads_per_file = 1;
};
ThreadShare share_threads(size_t files, int jobs);

#endif
