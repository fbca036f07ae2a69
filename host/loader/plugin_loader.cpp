#include "plugin_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "ffmpeg_api.h"

namespace {

const char kPluginSuffix[] = ".plg";

// Handles whose plugin_open has run in this process: a second call would link
// the same descriptor records into the registries twice. Loaders on several
// threads share it, so it is only used under its lock, which also keeps two
// entry points from changing the registries at once.
struct OpenedHandles {
    std::mutex lock;
    std::set<void *> handles;
};

OpenedHandles &opened_handles()
{
    static OpenedHandles opened;
    return opened;
}

bool has_plugin_suffix(const std::string &name)
{
    const size_t suffix_length = sizeof(kPluginSuffix) - 1;
    return name.size() > suffix_length &&
           name.compare(name.size() - suffix_length, suffix_length, kPluginSuffix) == 0;
}

// dlerror() usually starts with the file name, which the line already carries.
std::string load_error_reason(const std::string &path)
{
    const char *error = dlerror();
    std::string reason = error ? error : "unknown error";
    const std::string prefix = path + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason.erase(0, prefix.size());
    return reason;
}

}  // namespace

PluginLoader::~PluginLoader()
{
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
        plugin_info_s *info = it->get();
        if (info->close)
            info->close(info);
    }
}

PluginFolderLoad PluginLoader::load_folder(const std::string &folder)
{
    // As every host does before anything else: the libraries' own formats,
    // codecs and protocols come first, the plug-ins' records behind them.
    av_register_all();
    PluginFolderLoad load;
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        load.problems.push_back({folder, std::string("cannot read plug-in folder: ") + strerror(errno)});
        return load;
    }
    load.folder_read = true;
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (has_plugin_suffix(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    for (const std::string &name : names) {
        PluginLoadProblem problem;
        if (load_library(folder + "/" + name, problem))
            ++load.opened;
        else if (!problem.reason.empty())
            load.problems.push_back(std::move(problem));
    }
    return load;
}

bool PluginLoader::load_library(const std::string &path, PluginLoadProblem &problem)
{
    OpenedHandles &opened = opened_handles();
    std::lock_guard<std::mutex> guard(opened.lock);
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        problem = {path, "cannot load: " + load_error_reason(path)};
        return false;
    }
    if (opened.handles.count(handle)) {
        dlclose(handle);  // drops only the reference this call added
        return false;
    }
    auto entry = reinterpret_cast<plugin_open_fn>(dlsym(handle, "plugin_open"));
    if (!entry) {
        problem = {path, "no plugin_open"};
        dlclose(handle);  // registered nothing, so nothing points into it
        return false;
    }
    opened.handles.insert(handle);

    paths_.push_back(std::make_unique<std::string>(path));
    auto info = std::make_unique<plugin_info_s>();
    info->path = paths_.back()->c_str();
    info->handle = handle;
    const int answer = entry(info.get());
    if (answer != 0) {
        problem = {path, "plugin_open answered " + std::to_string(answer)};
        refused_.push_back(std::move(info));
        return false;
    }
    plugins_.push_back(std::move(info));
    return true;
}

std::string executable_folder()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
