/*
 * Derives base names and default output names from paths, and recognises standard output's names.
 */
#include "file_names.h"

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string default_output_name(const std::string &input, const std::string &extension)
{
    std::string name = base_name(input);
    const size_t dot = name.rfind('.');
    // Drops the last extension only: a.b.flac gives a.b.wav. A leading dot stays, so .flac becomes
    // .flac.wav.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (name.empty())
        name = "output";
    return name + "." + extension;
}

bool is_standard_stream(const std::string &path) { return path == "-" || path == "/dev/stdout"; }
