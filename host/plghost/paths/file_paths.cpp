/*
 * Splits paths at the last slash and the last dot by text alone, without touching the file system.
 */
#include "file_paths.h"

#include <ctype.h>

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_part(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string lowercase_extension(const std::string &path)
{
    const std::string name = base_name(path);
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".flac" gives "".
    if (dot == std::string::npos || dot == 0)
        return std::string();
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which bytes above 127 become where char is signed.
    for (char &c : extension)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string default_output_name(const std::string &input, const std::string &extension)
{
    std::string name = base_name(input);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    // A path ending in a slash has an empty base name, so "music/" with "wav" gives "output.wav".
    if (name.empty())
        name = "output";
    return name + "." + extension;
}

bool is_standard_stream(const std::string &path)
{
    return path == "-" || path == "/dev/stdout";
}
