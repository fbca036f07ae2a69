// Loads the plug-ins of a host folder: every "*.plg" file in it, opened and
// handed a plugin_info_s through its plugin_open entry point.
#ifndef HOST_LOADER_PLUGIN_LOADER_H
#define HOST_LOADER_PLUGIN_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "plugin_info.h"

// Why a library (or the folder itself) was not used. The loader prints
// nothing: the host decides how its user hears of these.
struct PluginLoadProblem {
    std::string path;    // the library, or the folder when it cannot be read
    std::string reason;  // "cannot load: REASON", "no plugin_open", "plugin_open answered N",
                         // "cannot read plug-in folder: REASON"
};

struct PluginFolderLoad {
    bool folder_read = false;
    int opened = 0;                           // plug-ins whose plugin_open ran and answered 0 in this call
    std::vector<PluginLoadProblem> problems;  // in load order
};

class PluginLoader {
public:
    PluginLoader() = default;
    // Calls the close function each plug-in stored, last loaded first. The
    // libraries stay mapped: the host's registries point into them.
    ~PluginLoader();

    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    // Registers the libraries' built-ins (av_register_all, once per process),
    // then loads every "*.plg" in `folder`, in byte order of the names. A
    // library that does not load, has no plugin_open or whose plugin_open
    // answers non-zero is a problem and is skipped; one whose entry failed
    // stays mapped, since it may have registered records before failing. A
    // library this process has already opened (through any loader, on any
    // thread) is skipped silently: its records are registered already.
    PluginFolderLoad load_folder(const std::string &folder);

    // The records handed to the plug-ins that opened, in load order. They
    // stay writable and alive until the loader is destroyed.
    const std::vector<std::unique_ptr<plugin_info_s>> &plugins() const { return plugins_; }

private:
    // Answers false with `problem` filled, or false with it empty for a
    // library opened before.
    bool load_library(const std::string &path, PluginLoadProblem &problem);

    std::vector<std::unique_ptr<plugin_info_s>> plugins_;
    // Records of plug-ins whose entry failed: never closed, but kept alive in
    // case the plug-in holds on to them.
    std::vector<std::unique_ptr<plugin_info_s>> refused_;
    std::vector<std::unique_ptr<std::string>> paths_;  // storage behind plugin_info_s::path
};

// The folder holding the running executable (from /proc/self/exe); "." when
// it cannot be read.
std::string executable_folder();

#endif
