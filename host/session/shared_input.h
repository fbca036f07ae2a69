// A regular file opened once and read by any number of sessions at once,
// each through a byte context of its own that reads the one descriptor at
// its own position (pread): the sessions of one input hold one descriptor
// between them, and a file renamed over the path while they run cannot
// change what they read.
#ifndef HOST_SESSION_SHARED_INPUT_H
#define HOST_SESSION_SHARED_INPUT_H

#include <stdint.h>

#include <memory>
#include <string>

#include "host_session.h"

namespace host_session {
namespace internal {
class InternalUrl;
}

class SharedInput {
public:
    SharedInput();
    // Closes the descriptor; no session may still read it.
    ~SharedInput();

    SharedInput(const SharedInput &) = delete;
    SharedInput &operator=(const SharedInput &) = delete;

    // Opens `path` for reading. A no_such_file or cannot_open Status (call
    // open, with the errno) when it cannot be opened; cannot_open with
    // EINVAL when it is not a regular file.
    Status open(const std::string &path);
    bool is_open() const { return descriptor_ >= 0; }
    // The runtime's URL of the input ("shared:TOKEN:PATH"), valid while open.
    const std::string &url() const;
    const std::string &path() const { return path_; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    std::string path_;
    std::unique_ptr<internal::InternalUrl> name_;
};

// Whether `path` names a regular file, which a SharedInput can hold.
bool can_share(const std::string &path);

}  // namespace host_session

#endif
