/*
 * Opens a regular file read-only, holds its descriptor and publishes it under a URL obtained from
 * InternalUrl. The descriptor, path and name are set together by a successful open and undone
 * together when any step fails, so a failed open can be retried on the same object.
 */
#include "shared_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "ffmpeg_api.h"
#include "internal_inputs.h"
#include "session_internal.h"

namespace host_session {

SharedInput::SharedInput() = default;

SharedInput::~SharedInput()
{
    // No open can find the descriptor once its URL is taken back.
    name_.reset();
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

const std::string &SharedInput::url() const
{
    // Static, so the reference returned while nothing is open stays valid.
    static const std::string none;
    return name_ ? name_->url() : none;
}

Status SharedInput::open(const std::string &path)
{
    using internal::failure;
    // A second open is refused and leaves the current input untouched.
    if (descriptor_ >= 0)
        return failure(ErrorKind::cannot_open, Call::open, AVERROR(EBUSY));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // The first failing step decides: fstat runs only on a valid descriptor, and st is read only
    // once filled.
    int cause = descriptor < 0                ? errno
                : fstat(descriptor, &st) != 0 ? errno
                : !S_ISREG(st.st_mode)        ? EINVAL
                                              : 0;
    if (cause == 0) {
        // Set before hand_out_shared, which receives this object.
        descriptor_ = descriptor;
        path_ = path;
        name_.reset(new (std::nothrow) internal::InternalUrl);
        cause = name_ ? name_->hand_out_shared(*this) : ENOMEM;
    }
    if (cause != 0) {
        // The name goes before the descriptor closes, as in the destructor.
        name_.reset();
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor_ = -1;
        path_.clear();
        Status status = failure(cause == ENOENT   ? ErrorKind::no_such_file
                                : cause == ENOMEM ? ErrorKind::out_of_memory
                                                  : ErrorKind::cannot_open,
                                Call::open, AVERROR(cause));
        status.system_error = cause;
        return status;
    }
    return Status();
}

}  // namespace host_session
