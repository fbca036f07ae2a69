// The commands that describe: formats, probe and info. Each prints its
// result and diagnostics through `printer`, and answers the process's exit
// code.
#ifndef HOST_PLGHOST_DESCRIBE_COMMANDS_H
#define HOST_PLGHOST_DESCRIBE_COMMANDS_H

#include <string>

#include "exit_codes.h"
#include "printer.h"

struct ProbeOptions {
    std::string file;
    bool json = false;
};

struct InfoOptions {
    std::string file;
    std::string input_format;  // empty: probe
    bool json = false;
};

int run_formats(const Printer &printer);
int run_probe(const ProbeOptions &options, const Printer &printer);
int run_info(const InfoOptions &options, const Printer &printer);

#endif
