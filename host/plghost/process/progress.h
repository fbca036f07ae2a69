// A one-line progress display on standard error for long decodes and tests:
// the share done, the speed as a multiple of real time and the time left,
// rewritten in place; with several files also how many are done and which
// are under way.
#ifndef HOST_PLGHOST_PROGRESS_H
#define HOST_PLGHOST_PROGRESS_H

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "progress_words.h"

// One file's advance, written by the threads that work on it and read by
// the display.
struct FileProgress {
    // failed: ended short of its total, so only what was done counts.
    enum State { waiting, running, finished, failed };

    std::string name;
    std::atomic<int> state{waiting};
    std::atomic<int> sample_rate{0};
    std::atomic<uint64_t> total{0};  // samples to do; 0: not known
    std::atomic<uint64_t> done{0};   // samples done

    void add(uint64_t samples) { done.fetch_add(samples, std::memory_order_relaxed); }
};

enum class ProgressMode { automatic, on, off };

// on and off as asked; automatic: when standard error is a terminal.
bool progress_shown(ProgressMode mode);

ProgressSnapshot take_snapshot(const std::deque<FileProgress> &files);

class ProgressDisplay {
public:
    // Draws `files`' progress every few tenths of a second while `shown`;
    // when not, only prints.
    ProgressDisplay(const std::deque<FileProgress> &files, bool shown);
    // Stops and clears the line.
    ~ProgressDisplay();

    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;

    // Writes `text` (whole lines) to `stream` without breaking the progress
    // line: it is cleared first and drawn again below.
    void print(FILE *stream, const std::string &text);

    void stop();

private:
    void draw_locked();
    void clear_locked();
    void run();

    const std::deque<FileProgress> &files_;
    bool shown_;
    double started_;
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

#endif
