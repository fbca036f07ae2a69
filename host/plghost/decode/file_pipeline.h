// The one pipeline of a file, for decode and test: the output checked (decode
// only), the input opened and its plan completed by the source
// (file_source.h), its PCM fed to the MD5 sink and, for decode, to the
// WAV/raw sink, and the file judged: damaged, no audio, MD5 mismatch, an
// unreadable signature where the check is the point (test). Nothing is
// printed or worded here: the command words each outcome in input order.
#ifndef HOST_PLGHOST_FILE_PIPELINE_H
#define HOST_PLGHOST_FILE_PIPELINE_H

#include <stdio.h>

#include <deque>
#include <functional>
#include <vector>

#include "decode_plan.h"
#include "file_failure.h"
#include "progress.h"

// `results` is the tool's standard output, where "-" writes; `progress`
// (optional) is advanced as samples are decoded.
FileOutcome run_file(const DecodePlan &plan, FileProgress *progress, FILE *results);

// Whether the outcome fails the file: test counts a depth the plug-in does
// not decode as not checked, decode as failed.
bool counts_as_failed(const DecodePlan &plan, const FileOutcome &outcome);

// Runs every plan, `files_at_once` at a time, each advancing its
// `progress`, and calls `finished` in input order. A file that ran out of
// descriptors or memory beside others is run again, from the start, once
// one of them has ended (run_in_order_within_limits): it left nothing.
void run_files(const std::vector<DecodePlan> &plans, int files_at_once, std::deque<FileProgress> &progress,
               FILE *results, const std::function<void(size_t, const FileOutcome &)> &finished);

#endif
