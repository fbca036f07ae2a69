// The printer of plghost's own lines, which main owns and hands to the
// commands: results on the tool's standard output (the capture's copy of it
// while the plug-ins' output is captured), its messages on stderr as
// "plghost: MESSAGE", each after anything the plug-ins printed before it,
// and beside a progress display without breaking its line.
#ifndef HOST_PLGHOST_PRINTER_H
#define HOST_PLGHOST_PRINTER_H

#include <stdio.h>

#include <string>

class ProgressDisplay;

class Printer {
public:
    // `results`: the tool's standard output (stdout, or the capture's copy).
    explicit Printer(FILE *results) : results_(results) {}

    FILE *results() const { return results_; }
    // "plghost: MESSAGE" on stderr.
    void report(const std::string &message, ProgressDisplay *display = nullptr) const;
    // A command's result line (`line` without its newline) on the results.
    void result(const std::string &line, ProgressDisplay *display = nullptr) const;
    // report("SUBJECT: REASON"), answering kExitFileError.
    int failure(const std::string &subject, const std::string &reason) const;
    // Flushes the results and closes them unless they are stdout: false
    // when anything printed there was lost, in this flush or an earlier one
    // (a progress line flushes each result as it goes).
    bool close_results() const;

private:
    FILE *results_;
};

#endif
