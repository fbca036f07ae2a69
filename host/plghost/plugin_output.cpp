/*
 * Points descriptor 1 at a pipe that one thread reads to its end, while results go to a duplicate
 * of the old descriptor. Starting comes first, then any number of syncs, then the stop; these last
 * two do nothing unless the pipe and its reader were set up. A sync sends a marker down the pipe
 * behind the text and waits until the reader has counted it, with both counters guarded by one
 * mutex.
 */
#include "plugin_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "thread_start.h"

namespace {

// Written into the pipe by sync_plugin_output; diagnostics are text and never
// hold a NUL byte.
const char kMarker = '\0';

// read_end and show are set before the reader starts and stay unchanged until it is joined, so it
// reads them without the mutex.
struct Capture {
    std::thread reader;
    int read_end = -1;
    bool show = false;
    std::mutex mutex;
    std::condition_variable marker_seen;
    unsigned long markers_sent = 0;
    unsigned long markers_seen = 0;
    bool running = false;
};

Capture capture;

void write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

void read_plugin_output()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(capture.read_end, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        size_t start = 0;
        // If one read brings "ab", a marker and "cd", ab is passed on, the marker counted, and cd
        // passed on after the loop. Counting a marker only after the text before it is what lets a
        // sync promise that order.
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            if (buffer[i] != kMarker)
                continue;
            if (capture.show)
                write_all(STDERR_FILENO, buffer + start, i - start);
            start = i + 1;
            std::lock_guard<std::mutex> lock(capture.mutex);
            ++capture.markers_seen;
            capture.marker_seen.notify_all();
        }
        if (capture.show)
            write_all(STDERR_FILENO, buffer + start, static_cast<size_t>(count) - start);
    }
    std::lock_guard<std::mutex> lock(capture.mutex);
    // No more markers can be counted once the input ends, so a sync still waiting is released.
    capture.markers_seen = capture.markers_sent;
    capture.marker_seen.notify_all();
}

}  // namespace

FILE *start_plugin_output_capture(bool show)
{
    // Text buffered so far belongs to the old output, not to the pipe.
    fflush(stdout);
    const int results_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (results_fd < 0)
        return stdout;
    FILE *results = fdopen(results_fd, "w");
    int ends[2];
    if (!results || pipe2(ends, O_CLOEXEC) != 0) {
        if (results)
            fclose(results);
        else
            close(results_fd);
        return stdout;
    }
    capture.read_end = ends[0];
    capture.show = show;
    if (!start_thread(capture.reader, read_plugin_output)) {
        close(ends[0]);
        close(ends[1]);
        // Without a reader the plug-ins' lines go straight where it would
        // put them, and never among the results.
        const int lines_to = show ? STDERR_FILENO : open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (lines_to < 0 || dup2(lines_to, STDOUT_FILENO) < 0) {
            fclose(results);
            return stdout;
        }
        if (lines_to != STDERR_FILENO)
            close(lines_to);
        return results;
    }
    dup2(ends[1], STDOUT_FILENO);
    // A second writing end left open here would keep the reader from ever meeting the end of its
    // input.
    close(ends[1]);
    // Lines reach the reader as they are printed, not when a buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    capture.running = true;
    return results;
}

void sync_plugin_output()
{
    if (!capture.running)
        return;
    fflush(stdout);
    unsigned long awaited;
    {
        std::lock_guard<std::mutex> lock(capture.mutex);
        awaited = ++capture.markers_sent;
    }
    // Sent without holding the mutex: when the pipe is full, the reader must be able to take the
    // mutex and go on draining it.
    write_all(STDOUT_FILENO, &kMarker, 1);
    std::unique_lock<std::mutex> lock(capture.mutex);
    capture.marker_seen.wait(lock, [awaited] { return capture.markers_seen >= awaited; });
}

void stop_plugin_output_capture()
{
    if (!capture.running)
        return;
    fflush(stdout);
    // The pipe's only writing end is descriptor 1: pointing it elsewhere ends
    // the reader's input.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The reader drains the pipe before it ends, so read_end can be closed only after this.
    capture.reader.join();
    close(capture.read_end);
    capture.running = false;
}
