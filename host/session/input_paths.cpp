// What kind of input a user's path names, and the runtime's name for it: the
// one place that tells them.
#include <sys/stat.h>

#include "session_internal.h"
#include "shared_input.h"

namespace host_session {
namespace internal {

std::string url_of(const std::string &path)
{
    // Whatever its prefix ("pipe:", "shared:", ...), a path is a file's name.
    return path == "-" ? "pipe:" : "file:" + path;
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

bool is_read_once(const std::string &path)
{
    struct stat st;
    return path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

bool can_read_again(const std::string &path)
{
    return is_regular_file(path);
}

}  // namespace internal

bool can_share(const std::string &path)
{
    return internal::is_regular_file(path);
}

}  // namespace host_session
