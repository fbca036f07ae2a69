// The exit codes and the one way plghost prints a line of its own.
#ifndef HOST_PLGHOST_REPORTS_H
#define HOST_PLGHOST_REPORTS_H

#include <stdio.h>

#include <string>

enum ExitCode {
    kExitSuccess = 0,
    kExitFileError = 1,  // a file could not be handled: "plghost: FILE: reason"
    kExitUsage = 2,
};

class ProgressDisplay;

// Prints "plghost: MESSAGE" on stderr, after anything the plug-ins printed
// before it; with `display`, without breaking its progress line. Every
// line of the tool's own on stderr goes through here.
void report_line(const std::string &message, ProgressDisplay *display = nullptr);
// Prints a command's result line (`line` without its newline) on `results`,
// the tool's standard output, in the same order with the plug-ins' output.
void result_line(FILE *results, const std::string &line, ProgressDisplay *display = nullptr);
// Flushes `results` and closes it unless it is stdout: false when anything
// printed there was lost, in this flush or an earlier one (a progress line
// flushes each result as it goes).
bool close_results(FILE *results);
// report_line("SUBJECT: REASON"), answering kExitFileError.
int report_failure(const std::string &subject, const std::string &reason);

#endif
