// The words of a decode that went on past damage (--keep-going): a line per
// damaged stretch, naming its first and last sample as numbers and as clock
// times and the cause in the words a stopped decode gets, then the summary.
#ifndef HOST_PLGHOST_DAMAGE_WORDS_H
#define HOST_PLGHOST_DAMAGE_WORDS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "file_failure.h"

// The reason for one stretch, after "FILE: ": "samples 81920 to 86015
// (0:00:01.857 to 0:00:01.950) lost, written as silence: damaged FLAC data".
// `output`: decode's words, which say what the output holds; test's say what
// was checked.
std::string damaged_stretch_words(const DamagedStretch &stretch, const FileFailure &failure, bool output);

// "FILE: " and damaged_stretch_words for each of `failure.damaged`.
std::vector<std::string> damaged_stretch_lines(const FileFailure &failure, bool output);

// The summary, after "FILE: ": "damaged: 2 stretches, 8192 of 308700 samples
// lost (2.65%); the MD5 check does not apply".
std::string damage_summary_words(const FileFailure &failure);

// The samples the stretches lost that have a known end.
uint64_t samples_lost(const FileFailure &failure);

// `sample` at `sample_rate` as h:mm:ss.mmm, the millisecond it falls in.
std::string sample_clock_text(uint64_t sample, int sample_rate);

#endif
