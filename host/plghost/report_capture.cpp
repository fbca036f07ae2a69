/*
 * Captures nest per thread: the constructor saves the current one in outer_ and the destructor
 * restores it, so they must end in reverse order on their own thread.
 */
#include "report_capture.h"

#include <stdio.h>

namespace {

thread_local ReportCapture *current_capture = nullptr;

}  // namespace

ReportCapture::ReportCapture() : outer_(current_capture) { current_capture = this; }

ReportCapture::~ReportCapture() { current_capture = outer_; }

void print_report_line(const std::string &line)
{
    if (current_capture) {
        current_capture->text_ += line;
        current_capture->text_ += '\n';
        return;
    }
    fprintf(stderr, "%s\n", line.c_str());
}
