// Loads the plug-ins of a host folder: every "*.plg" file in it, opened and
// handed a plugin_info_s through its plugin_open entry point.
#ifndef HOST_LOADER_PLUGIN_LOADER_H
#define HOST_LOADER_PLUGIN_LOADER_H

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin_info.h"

class PluginLoader {
public:
    // `diagnostics` receives one line for each library that cannot be used.
    explicit PluginLoader(FILE *diagnostics = stderr);
    // Calls the close function each plug-in stored, last loaded first. The
    // libraries stay mapped: the host's registries point into them.
    ~PluginLoader();

    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    // Registers the libraries' built-ins (av_register_all, once per process),
    // then loads every "*.plg" in `folder`, in byte order of the names. A library
    // that does not load or has no plugin_open gets the line
    // "plghost: FILE: cannot load: REASON" or "plghost: FILE: no plugin_open"
    // and is skipped. A library this process has already opened (through any
    // loader) is skipped silently: its records are registered already.
    // Answers the number of plug-ins opened by this call; -1 when the folder
    // cannot be read (with a line naming it).
    int load_folder(const std::string &folder);

    // The records handed to the plug-ins, in load order. They stay writable
    // and alive until the loader is destroyed.
    const std::vector<std::unique_ptr<plugin_info_s>> &plugins() const { return plugins_; }

private:
    bool load_library(const std::string &path);

    FILE *diagnostics_;
    std::vector<std::unique_ptr<plugin_info_s>> plugins_;
    std::vector<std::unique_ptr<std::string>> paths_;  // storage behind plugin_info_s::path
};

// The folder holding the running executable (from /proc/self/exe); "." when
// it cannot be read.
std::string executable_folder();

#endif
