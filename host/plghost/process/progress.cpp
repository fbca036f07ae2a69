#include "progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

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

struct SeenFile {
    bool ended, failed;
    uint64_t done, total, bytes;
};

struct Share {
    double done = 0;   // of the batch's work
    double never = 0;  // what failed files will not do
};

// The share of the batch's work done: each file's expected work and what
// of it is done, in samples where any length is known, else in bytes. A
// file that finished weighs what it did; one that failed, what it was to
// do (its declared length, else what it did), so that the share shows
// only what was decoded.
Share batch_share(const std::vector<SeenFile> &files)
{
    double open_samples = 0, open_bytes = 0;
    bool any_total = false;
    for (const SeenFile &file : files) {
        if (file.total == 0)
            continue;
        any_total = true;
        if (file.bytes > 0) {
            open_samples += static_cast<double>(file.total);
            open_bytes += static_cast<double>(file.bytes);
        }
    }
    const double samples_per_byte = open_bytes > 0 ? open_samples / open_bytes : 0;
    std::vector<double> expected(files.size(), -1), done(files.size(), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        const SeenFile &file = files[i];
        const double did = static_cast<double>(file.done);
        if (any_total) {
            done[i] = did;
            if (file.total > 0 && !(file.ended && !file.failed))
                expected[i] = std::max(static_cast<double>(file.total), did);
            else if (file.ended)
                expected[i] = did;
            else if (file.bytes > 0 && samples_per_byte > 0)
                expected[i] = std::max(static_cast<double>(file.bytes) * samples_per_byte, did);
        } else if (file.bytes > 0) {
            // No length yet: only whole files count, by their size.
            expected[i] = static_cast<double>(file.bytes);
            done[i] = file.ended ? expected[i] : 0;
        }
    }
    // A file with neither weighs the mean of those still to do, or of all.
    double sum = 0, known = 0, sum_ahead = 0, known_ahead = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (expected[i] <= 0)
            continue;
        sum += expected[i];
        ++known;
        if (!files[i].ended) {
            sum_ahead += expected[i];
            ++known_ahead;
        }
    }
    const double mean = known_ahead > 0 ? sum_ahead / known_ahead : known > 0 ? sum / known : 1;
    double all = 0, did = 0, never = 0;
    size_t ended = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (expected[i] < 0) {
            expected[i] = std::max(mean, done[i]);
            if (files[i].ended && !any_total)
                done[i] = expected[i];
        }
        all += expected[i];
        did += std::min(done[i], expected[i]);
        if (files[i].failed)
            never += expected[i] - std::min(done[i], expected[i]);
        ended += files[i].ended ? 1 : 0;
    }
    Share share;
    if (all <= 0) {
        share.done = files.empty() ? 1 : static_cast<double>(ended) / static_cast<double>(files.size());
        return share;
    }
    share.done = did / all;
    share.never = never / all;
    return share;
}

}  // namespace

bool progress_shown(ProgressMode mode)
{
    if (mode == ProgressMode::automatic)
        return isatty(STDERR_FILENO) == 1;
    return mode == ProgressMode::on;
}

void follow_file(std::deque<FileProgress> &files, const std::string &input)
{
    FileProgress &file = files.emplace_back();
    file.name = input;
    struct stat st;
    if (input != "-" && stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        file.bytes = static_cast<uint64_t>(st.st_size);
}

ProgressSnapshot take_snapshot(const std::deque<FileProgress> &files)
{
    std::vector<SeenFile> seen;
    seen.reserve(files.size());
    ProgressSnapshot snapshot;
    snapshot.files = files.size();
    for (const FileProgress &file : files) {
        const int state = file.state.load();
        const uint64_t done = file.done.load();
        const uint64_t total = file.total.load();
        const int rate = file.sample_rate.load();
        const bool ended = state == FileProgress::finished || state == FileProgress::failed;
        seen.push_back({ended, state == FileProgress::failed, done, total, file.bytes});
        if (rate > 0)
            snapshot.audio_seconds += static_cast<double>(done) / rate;
        if (ended) {
            ++snapshot.finished;
        } else if (state == FileProgress::running) {
            if (!snapshot.current.empty())
                snapshot.current += ' ';
            snapshot.current += shown_name(base_name(file.name));
        }
    }
    const Share share = batch_share(seen);
    snapshot.share = share.done;
    snapshot.never_done = share.never;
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
