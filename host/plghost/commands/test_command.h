// plghost test: decodes files through their input format and codec without
// writing output, and checks the PCM against the MD5 signature in the
// stream's STREAMINFO, through decode's own pipeline (file_pipeline.h). One
// verdict line per file on standard output, in input order (test_words.h).
#ifndef HOST_PLGHOST_TEST_COMMAND_H
#define HOST_PLGHOST_TEST_COMMAND_H

#include "decode_plan.h"
#include "printer.h"

int run_test(const TestOptions &options, const Printer &printer);

#endif
