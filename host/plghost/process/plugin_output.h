// Plug-ins print their diagnostics on the process's standard output. The
// tool keeps that descriptor for them alone: it points at a pipe that a
// thread reads, passing the text on to standard error when asked to show it
// and dropping it otherwise, while the tool's own results go to a copy of
// the real standard output. So `-o -` and `-o /dev/stdout` get exactly the
// output, and a failure prints only the tool's own line unless verbose.
#ifndef HOST_PLGHOST_PLUGIN_OUTPUT_H
#define HOST_PLGHOST_PLUGIN_OUTPUT_H

#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// The capture lasts as long as the object. Descriptor 1 is the process's, so
// one capture at most lives at a time; a second one captures nothing.
class PluginOutputCapture {
public:
    explicit PluginOutputCapture(bool show);
    // Passes on what is left and stops; later plug-in output goes to
    // standard error.
    ~PluginOutputCapture();

    PluginOutputCapture(const PluginOutputCapture &) = delete;
    PluginOutputCapture &operator=(const PluginOutputCapture &) = delete;

    // The stream for results, on the real standard output, or stdout itself
    // (nothing captured) when the descriptors could not be set up. It
    // outlives the capture; the caller closes it unless it is stdout.
    FILE *results() const { return results_; }

    // Returns once everything the plug-ins printed so far has been passed on
    // or dropped, so a line printed next follows it.
    void sync();

private:
    void read_lines();

    FILE *results_ = stdout;
    std::thread reader_;
    int read_end_ = -1;
    bool show_ = false;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable marker_seen_;
    unsigned long markers_sent_ = 0;
    unsigned long markers_seen_ = 0;
};

// The live capture's sync(); nothing when none lives. For the lines of the
// tool's own, wherever they are printed.
void sync_plugin_output();

#endif
