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
    // finished and failed have both ended: the file's work is what it did.
    enum State { waiting, running, finished, failed };

    std::string name;
    // The input's size, its weight in the batch until its length is known;
    // 0: not known (a pipe, a FIFO).
    uint64_t bytes = 0;
    std::atomic<int> state{waiting};
    std::atomic<int> sample_rate{0};
    std::atomic<uint64_t> total{0};  // samples to do; 0: not known
    std::atomic<uint64_t> done{0};   // samples done

    void add(uint64_t samples) { done.fetch_add(samples, std::memory_order_relaxed); }
};

// Adds `input` to the files followed, with the size of a regular file.
void follow_file(std::deque<FileProgress> &files, const std::string &input);

enum class ProgressMode { automatic, on, off };

// on and off as asked; automatic: when standard error is a terminal.
bool progress_shown(ProgressMode mode);

// The batch at this moment. Its share weighs each file by its samples:
// the total once the file is open, before that its bytes at the samples
// per byte of the files open so far (the mean of the others when it has no
// size); a file that finished weighs what it did, one that failed what it
// was to do, the rest never done. Where no length is known at all, whole
// files weigh their bytes.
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
