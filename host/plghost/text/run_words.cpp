/*
 * Words the messages about plug-ins and standard output, and lays out the version report from a
 * filled VersionFacts. Paths in the messages pass through shown_name, so control characters in
 * them are escaped.
 */
#include "run_words.h"

#include <algorithm>

#include "file_names.h"

std::string plugin_problem_line(const std::string &path, const std::string &reason)
{
    return shown_name(path) + ": " + reason;
}

std::string no_plugin_line(const std::string &folder)
{
    return "warning: no plug-in (*.plg) was loaded from " + shown_name(folder);
}

std::string standard_output_error_line()
{
    return "standard output: write error";
}

namespace {

std::string padded(std::string text, size_t width)
{
    // max keeps a text longer than width whole, so a long name shifts its description instead of
    // losing letters.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

std::vector<std::string> version_lines(const VersionFacts &facts)
{
    std::vector<std::string> lines{"plghost " + facts.plghost, "libFLAC " + facts.flac};
    if (facts.plugins.empty()) {
        lines.push_back("plug-ins: none loaded");
        return lines;
    }
    lines.push_back("plug-ins:");
    for (const VersionFacts::Plugin &plugin : facts.plugins) {
        lines.push_back("  " + plugin.name + " (" + plugin.path + ")");
        // Formats come before codecs within each plug-in, both in their stored order; only codecs
        // end with their id.
        for (const VersionFacts::Entry &format : plugin.formats)
            lines.push_back("    input format  " + padded(format.name, 14) + " " + format.description);
        for (const VersionFacts::Entry &codec : plugin.codecs)
            lines.push_back("    codec         " + padded(codec.name, 14) + " " + codec.description + " " +
                            codec.id);
    }
    return lines;
}
