/*
 * Prints the tool's lines, syncing plug-in output first to keep the order, and through the display
 * when there is one.
 */
#include "reports.h"

#include <stdio.h>

#include "file_names.h"
#include "plugin_output.h"
#include "progress.h"

void report_line(const std::string &message, ProgressDisplay *display)
{
    sync_plugin_output();
    if (display)
        display->print(stderr, "plghost: " + message + "\n");
    else
        fprintf(stderr, "plghost: %s\n", message.c_str());
}

void result_line(FILE *results, const std::string &line, ProgressDisplay *display)
{
    sync_plugin_output();
    if (display)
        display->print(results, line + "\n");
    else
        fprintf(results, "%s\n", line.c_str());
}

bool close_results(FILE *results)
{
    bool whole = fflush(results) == 0 && ferror(results) == 0;
    if (results != stdout)
        whole = fclose(results) == 0 && whole;
    // fclose stands left of && so that it runs even after an earlier error; ferror had to be read
    // before the stream was closed.
    return whole;
}

int report_failure(const std::string &subject, const std::string &reason)
{
    report_line(subject + ": " + reason);
    return kExitFileError;
}
