// Plug-ins print their diagnostics on the process's standard output. The
// tool keeps that descriptor for them alone: it points at a pipe that a
// thread reads, passing the text on to standard error when asked to show it
// and dropping it otherwise, while the tool's own results go to a copy of
// the real standard output. So `-o -` and `-o /dev/stdout` get exactly the
// output, and a failure prints only the tool's own line unless verbose.
#ifndef HOST_PLGHOST_PLUGIN_OUTPUT_H
#define HOST_PLGHOST_PLUGIN_OUTPUT_H

#include <stdio.h>

// Starts capturing; answers the stream for results on the real standard
// output, or stdout itself (nothing captured) when the descriptors cannot be
// set up. Once per process.
FILE *start_plugin_output_capture(bool show);

// Returns once everything the plug-ins printed so far has been passed on or
// dropped, so a line printed next follows it.
void sync_plugin_output();

// Passes on what is left and stops; later plug-in output goes to standard error.
void stop_plugin_output_capture();

#endif
