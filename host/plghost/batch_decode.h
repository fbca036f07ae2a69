// plghost decode over any number of files: up to -j files at once, each on
// its own thread with its own open file, or one file cut into segments when
// there are fewer files than threads; results and failures reported in
// input order.
#ifndef HOST_PLGHOST_BATCH_DECODE_H
#define HOST_PLGHOST_BATCH_DECODE_H

#include <stdio.h>

#include <string>
#include <vector>

#include "commands.h"
#include "progress.h"

struct BatchDecodeOptions {
    std::vector<std::string> files;
    // Each file's options; its file, output, jobs and progress are set here.
    DecodeOptions decode;
    // One file: the output file (empty: the default name, "-": standard
    // output). Several: the folder for their outputs, created if missing
    // (empty: the current folder).
    std::string output;
    int jobs = 0;  // 0: one per available core
    ProgressMode progress = ProgressMode::automatic;
};

int run_decode_files(const BatchDecodeOptions &options, FILE *results);

// How `jobs` threads are shared among `files` files: how many files at
// once, and how many threads each of them gets.
struct ThreadShare {
    int files_at_once = 1;
    int threads_per_file = 1;
};
ThreadShare share_threads(size_t files, int jobs);

#endif
