#include "progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "file_names.h"
#include "file_paths.h"
#include "progress_words.h"
#include "signal_cleanup.h"
#include "thread_start.h"

namespace {

// Clears the line the cursor is on, from the start.
const char kClearLine[] = "\r\033[K";
const auto kRedrawInterval = std::chrono::milliseconds(250);

double monotonic_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

size_t terminal_width()
{
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

}  // namespace

bool progress_shown(ProgressMode mode)
{
    if (mode == ProgressMode::automatic)
        return isatty(STDERR_FILENO) == 1;
    return mode == ProgressMode::on;
}

ProgressSnapshot take_snapshot(const std::deque<FileProgress> &files)
{
    ProgressSnapshot snapshot;
    snapshot.files = files.size();
    double shares = 0;
    for (const FileProgress &file : files) {
        const int state = file.state.load();
        const uint64_t done = file.done.load(std::memory_order_relaxed);
        const uint64_t total = file.total.load();
        const int rate = file.sample_rate.load();
        if (rate > 0)
            snapshot.audio_seconds += static_cast<double>(done) / rate;
        if (state == FileProgress::finished) {
            ++snapshot.finished;
            shares += 1;
        } else if (state == FileProgress::running || state == FileProgress::failed) {
            if (total > 0)
                shares += std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
            if (state == FileProgress::failed) {
                ++snapshot.finished;
                continue;
            }
            if (!snapshot.current.empty())
                snapshot.current += ' ';
            snapshot.current += shown_name(base_name(file.name));
        }
    }
    snapshot.share = files.empty() ? 1 : shares / static_cast<double>(files.size());
    return snapshot;
}

ProgressDisplay::ProgressDisplay(const std::deque<FileProgress> &files, bool shown)
    : files_(files), shown_(shown), started_(monotonic_seconds())
{
    if (!shown_)
        return;
    // The first line is drawn before any work, so a run shorter than its
    // thread's start still shows one, and the thread only redraws.
    std::lock_guard<std::mutex> lock(mutex_);
    draw_locked();
    // Without a thread of its own there is no line to keep current.
    if (!start_thread(thread_, [this] { run(); })) {
        clear_locked();
        shown_ = false;
    }
}

ProgressDisplay::~ProgressDisplay()
{
    stop();
}

void ProgressDisplay::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        clear_locked();
    }
    stopping_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressDisplay::print(FILE *stream, const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    fputs(text.c_str(), stream);
    fflush(stream);
    if (shown_ && !stopped_)
        draw_locked();
}

void ProgressDisplay::draw_locked()
{
    const std::string line =
        progress_line(take_snapshot(files_), monotonic_seconds() - started_, terminal_width());
    // The signal handler's flag covers the line from before its first byte
    // to after its clearing: a signal that arrives once the line shows, even
    // before this thread runs on, still clears it.
    set_terminal_line_drawn(true);
    fprintf(stderr, "%s%s", kClearLine, line.c_str());
    fflush(stderr);
    drawn_ = true;
}

void ProgressDisplay::clear_locked()
{
    if (!drawn_)
        return;
    fputs(kClearLine, stderr);
    fflush(stderr);
    set_terminal_line_drawn(false);
    drawn_ = false;
}

void ProgressDisplay::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_.wait_for(lock, kRedrawInterval, [this] { return stopped_; })) {
        // A redraw that finds no memory is skipped, the line left as it was:
        // an exception leaving this thread would end the run in
        // std::terminate.
        try {
            draw_locked();
        } catch (const std::bad_alloc &) {
        }
    }
}
