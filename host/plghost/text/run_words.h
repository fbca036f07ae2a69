// The words of the run itself, beside any command: the plug-ins loaded and
// the tool's standard output.
#ifndef HOST_PLGHOST_RUN_WORDS_H
#define HOST_PLGHOST_RUN_WORDS_H

#include <string>
#include <vector>

// A plug-in that did not load: "PATH: reason".
std::string plugin_problem_line(const std::string &path, const std::string &reason);
// The folder held no plug-in that loaded.
std::string no_plugin_line(const std::string &folder);
// Standard output could not be written in full.
std::string standard_output_error_line();

// What plghost --version tells.
struct VersionFacts {
    struct Entry {
        std::string name, description, id;  // a format: name and long name; a codec: name, type and id
    };
    struct Plugin {
        std::string name, path;
        std::vector<Entry> formats, codecs;
    };
    std::string plghost, flac;
    std::vector<Plugin> plugins;
};
std::vector<std::string> version_lines(const VersionFacts &facts);

#endif
