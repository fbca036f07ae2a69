#include "progress_words.h"

#include <stdio.h>

#include "sample_time.h"

namespace {

// Before this many seconds the speed and time left say little.
constexpr double kSettleSeconds = 0.5;

}  // namespace

std::string progress_line(const ProgressSnapshot &snapshot, double elapsed, size_t width)
{
    char text[160];
    snprintf(text, sizeof(text), "%5.1f%%", snapshot.share * 100);
    std::string line = text;
    if (snapshot.files > 1)
        line += "  " + std::to_string(snapshot.finished) + "/" + std::to_string(snapshot.files) + " files";
    if (elapsed >= kSettleSeconds && snapshot.audio_seconds > 0) {
        snprintf(text, sizeof(text), "  %.1fx real time", snapshot.audio_seconds / elapsed);
        line += text;
    }
    const double left = 1 - snapshot.share - snapshot.never_done;
    if (elapsed >= kSettleSeconds && snapshot.share > 0 && left > 1e-9)
        line += "  " + rounded_clock_text(elapsed * left / snapshot.share) + " left";
    if (snapshot.files > 1 && !snapshot.current.empty())
        line += "  " + snapshot.current;
    // The line must never wrap, or the next redraw could not go back over it.
    if (width > 0 && line.size() >= width)
        line.resize(width - 1);
    return line;
}
