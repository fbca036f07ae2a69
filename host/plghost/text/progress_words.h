// The progress display's line: what the display knows at one moment,
// turned into the words drawn on the terminal.
#ifndef HOST_PLGHOST_PROGRESS_WORDS_H
#define HOST_PLGHOST_PROGRESS_WORDS_H

#include <stddef.h>

#include <string>

// What the display knows at one moment.
struct ProgressSnapshot {
    size_t files = 0;
    size_t finished = 0;
    double share = 0;          // 0 to 1
    double never_done = 0;     // the share failed files left undone, which takes no time
    double audio_seconds = 0;  // decoded so far, over all files
    std::string current;       // names of the files under way, space-separated
};

// The line for `snapshot` after `elapsed` seconds, at most `width` columns.
std::string progress_line(const ProgressSnapshot &snapshot, double elapsed, size_t width);

#endif
