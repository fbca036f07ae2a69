// One file of plghost decode, run from its plan: the output checked, the
// input opened and its plan completed by the source (file_source.h), its PCM
// fed to the MD5 sink and the WAV/raw sink, and the outcome answered as
// values. Nothing is printed or worded here: the caller words the outcome
// (decode_words.h), in input order among several files.
#ifndef HOST_PLGHOST_DECODE_FILE_H
#define HOST_PLGHOST_DECODE_FILE_H

#include <stdio.h>

#include "decode_plan.h"
#include "file_failure.h"
#include "progress.h"

// `results` is the tool's standard output, where "-" writes; `progress`
// (optional) is advanced as samples are decoded.
DecodeOutcome decode_file(const DecodePlan &plan, FileProgress *progress, FILE *results);

#endif
