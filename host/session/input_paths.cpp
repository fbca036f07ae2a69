// What kind of input a user's path names, and the runtime's name for it.
#include <sys/stat.h>

#include "observed_input.h"
#include "session_internal.h"

namespace host_session {
namespace internal {

std::string url_of(const std::string &path)
{
    if (path == "-")
        return "pipe:";
    // A file that happens to be named so is opened as a file.
    return names_observing_protocol(path) ? "file:" + path : path;
}

bool is_folder(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace internal
}  // namespace host_session
