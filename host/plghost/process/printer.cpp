/*
 * Prints each line only after sync_plugin_output() returns, through the progress display when one
 * is given and straight to the stream otherwise.
 */
#include "printer.h"

#include "exit_codes.h"
#include "plugin_output.h"
#include "progress.h"

void Printer::report(const std::string &message, ProgressDisplay *display) const
{
    sync_plugin_output();
    if (display)
        display->print(stderr, "plghost: " + message + "\n");
    else
        fprintf(stderr, "plghost: %s\n", message.c_str());
}

void Printer::result(const std::string &line, ProgressDisplay *display) const
{
    sync_plugin_output();
    if (display)
        display->print(results_, line + "\n");
    else
        fprintf(results_, "%s\n", line.c_str());
}

int Printer::failure(const std::string &subject, const std::string &reason) const
{
    report(subject + ": " + reason);
    return kExitFileError;
}

bool Printer::close_results() const
{
    bool whole = fflush(results_) == 0 && ferror(results_) == 0;
    // fclose() stands first in the &&, so the stream is closed even when the flush above has
    // already failed.
    if (results_ != stdout)
        whole = fclose(results_) == 0 && whole;
    return whole;
}
