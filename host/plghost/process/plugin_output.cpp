#include "plugin_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "thread_start.h"

namespace {

// Written into the pipe by sync(); diagnostics are text and never hold a NUL
// byte.
const char kMarker = '\0';

// The capture that owns descriptor 1 now, if any: the tool's lines are
// printed from everywhere, and wait for the plug-ins' lines before them.
std::atomic<PluginOutputCapture *> live_capture{nullptr};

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

}  // namespace

PluginOutputCapture::PluginOutputCapture(bool show) : show_(show)
{
    PluginOutputCapture *none = nullptr;
    if (!live_capture.compare_exchange_strong(none, this))
        return;
    fflush(stdout);
    const int results_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (results_fd < 0)
        return;
    FILE *results = fdopen(results_fd, "w");
    int ends[2];
    if (!results || pipe2(ends, O_CLOEXEC) != 0) {
        if (results)
            fclose(results);
        else
            close(results_fd);
        return;
    }
    read_end_ = ends[0];
    if (!start_thread(reader_, [this] { read_lines(); })) {
        close(ends[0]);
        close(ends[1]);
        read_end_ = -1;
        // Without a reader the plug-ins' lines go straight where it would
        // put them, and never among the results.
        const int lines_to = show ? STDERR_FILENO : open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (lines_to < 0 || dup2(lines_to, STDOUT_FILENO) < 0) {
            fclose(results);
            return;
        }
        if (lines_to != STDERR_FILENO)
            close(lines_to);
        results_ = results;
        return;
    }
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    // Lines reach the reader as they are printed, not when a buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    results_ = results;
    running_ = true;
}

PluginOutputCapture::~PluginOutputCapture()
{
    if (running_) {
        fflush(stdout);
        // The pipe's only writing end is descriptor 1: pointing it elsewhere
        // ends the reader's input.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        reader_.join();
        close(read_end_);
        running_ = false;
    }
    PluginOutputCapture *self = this;
    live_capture.compare_exchange_strong(self, nullptr);
}

void PluginOutputCapture::read_lines()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(read_end_, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        size_t start = 0;
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            if (buffer[i] != kMarker)
                continue;
            if (show_)
                write_all(STDERR_FILENO, buffer + start, i - start);
            start = i + 1;
            std::lock_guard<std::mutex> lock(mutex_);
            ++markers_seen_;
            marker_seen_.notify_all();
        }
        if (show_)
            write_all(STDERR_FILENO, buffer + start, static_cast<size_t>(count) - start);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    markers_seen_ = markers_sent_;
    marker_seen_.notify_all();
}

void PluginOutputCapture::sync()
{
    if (!running_)
        return;
    fflush(stdout);
    unsigned long awaited;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        awaited = ++markers_sent_;
    }
    write_all(STDOUT_FILENO, &kMarker, 1);
    std::unique_lock<std::mutex> lock(mutex_);
    marker_seen_.wait(lock, [this, awaited] { return markers_seen_ >= awaited; });
}

void sync_plugin_output()
{
    if (PluginOutputCapture *capture = live_capture.load())
        capture->sync();
}
