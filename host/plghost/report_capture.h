// Failure lines of files decoded or tested on worker threads, held back so
// that they can be printed in input order. While a thread holds a
// ReportCapture, the lines report_failure would print on standard error are
// collected in it instead.
#ifndef HOST_PLGHOST_REPORT_CAPTURE_H
#define HOST_PLGHOST_REPORT_CAPTURE_H

#include <string>

class ReportCapture {
public:
    ReportCapture();
    // The thread prints its lines itself again.
    ~ReportCapture();

    ReportCapture(const ReportCapture &) = delete;
    ReportCapture &operator=(const ReportCapture &) = delete;

    // The lines collected so far, each with its newline.
    const std::string &text() const { return text_; }

private:
    friend void print_report_line(const std::string &line);
    ReportCapture *outer_;
    std::string text_;
};

// Prints `line` and a newline on standard error, or adds them to the
// calling thread's capture.
void print_report_line(const std::string &line);

#endif
