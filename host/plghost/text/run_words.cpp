#include "run_words.h"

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
