// The plug-in linked into a fuzz target, its formats and codec registered
// with the runtime as a host's loader would register them.
#ifndef FUZZ_IN_PROCESS_PLUGIN_H
#define FUZZ_IN_PROCESS_PLUGIN_H

// Call once, from LLVMFuzzerInitialize. Also sends standard output, where the
// decoder reports decoding errors, to /dev/null to keep the run quiet.
void open_plugin_in_process();

#endif
