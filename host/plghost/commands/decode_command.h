// plghost decode over any number of files: up to -j files at once, each on
// its own thread with its own open file, or one file cut into segments when
// there are fewer files than threads; outcomes printed in input order.
#ifndef HOST_PLGHOST_DECODE_COMMAND_H
#define HOST_PLGHOST_DECODE_COMMAND_H

#include "decode_plan.h"
#include "printer.h"

int run_decode(const DecodeOptions &options, const Printer &printer);

#endif
