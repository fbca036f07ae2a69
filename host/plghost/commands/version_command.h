// plghost --version: the tool's version, libFLAC's, and each loaded plug-in
// with the input formats and codecs it registered.
#ifndef HOST_PLGHOST_VERSION_COMMAND_H
#define HOST_PLGHOST_VERSION_COMMAND_H

#include "plugin_loader.h"
#include "printer.h"

int run_version(const PluginLoader &loader, const Printer &printer);

#endif
