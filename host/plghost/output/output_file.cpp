#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "file_paths.h"
#include "signal_cleanup.h"

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

bool can_seek_back(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_APPEND) && lseek(fd, 0, SEEK_CUR) >= 0;
}

// The file a rename must replace: a symbolic link's target, so that the
// link stays and the file it names is the one replaced.
std::string replaced_path(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// ".NAME.part-" and six letters and digits, in NAME's folder.
std::string temporary_name(const std::string &target)
{
    static std::atomic<unsigned long> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                             (static_cast<unsigned long long>(getpid()) << 8) ^ counter.fetch_add(1) * 7919;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kLetters[mix % 36];
        mix /= 36;
    }
    return folder + "." + base + ".part-" + suffix;
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// After a rename, the folder's new entry reaches the disk. Best effort: the
// file is in place already, and a filesystem that cannot sync a folder
// (EINVAL) has nothing to sync.
void sync_folder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    ::close(fd);
}

// rename without replacing; link and unlink where the filesystem has no
// RENAME_NOREPLACE.
int rename_no_replace(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

// The file that replaces another keeps its permissions, and as root (who
// alone may give a file away) its owner and group, as `flac -f` and `cp` do.
// Best effort: a filesystem that refuses leaves the new file as created.
// The mode goes last: a change of owner clears the set-user-ID bits.
void keep_mode_and_owner(int fd, const struct stat &replaced)
{
    int refused = 0;
    if (geteuid() == 0)
        refused |= fchown(fd, replaced.st_uid, replaced.st_gid);
    refused |= fchmod(fd, replaced.st_mode & 07777);
    (void)refused;
}

}  // namespace

OutputFile::OutputFile(std::string path, FILE *standard_output)
    : path_(std::move(path)), standard_(is_standard_stream(path_)), standard_output_(standard_output)
{
    name_ = standard_ ? "standard output" : path_;
}

OutputFile::~OutputFile()
{
    if (file_)
        discard();
}

OutputFile::Obstacle OutputFile::obstacle(bool overwrite) const
{
    struct stat out;
    if (standard_ || stat(path_.c_str(), &out) != 0)
        return Obstacle::none;  // nothing there yet (or nothing this run can see): created afresh
    if (S_ISDIR(out.st_mode))
        return Obstacle::folder;
    if (S_ISREG(out.st_mode) && !overwrite)
        return Obstacle::exists;
    return Obstacle::none;
}

bool OutputFile::open()
{
    if (standard_) {
        file_ = standard_output_;
        seekable_ = can_seek_back(fileno(file_));
        opened_in_place_ = true;
        return true;
    }
    struct stat existing;
    int fd = -1;
    if (stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // a device or FIFO, as it is
    } else {
        target_ = replaced_path(path_);
        struct stat old;
        replacing_ = stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = temporary_name(target_);
            fd = create_temporary_file(temporary_, &temporary_slot_);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int error = errno;
            const size_t slash = target_.rfind('/');
            creation_folder_ = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
            temporary_.clear();
            errno = error;
        } else if (replacing_) {
            keep_mode_and_owner(fd, old);
        }
    }
    if (fd < 0)
        return false;
    opened_in_place_ = temporary_.empty();
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        discard();
        errno = error;
        return false;
    }
    seekable_ = can_seek_back(fd);
    return true;
}

void OutputFile::reserve_ahead(uint64_t end, uint64_t limit)
{
    if (!file_ || temporary_.empty() || end <= reserved_end_ || reserved_end_ >= limit)
        return;
    const uint64_t reserve_to = end >= limit ? limit : end + std::min(limit - end, kReservationWindow);
    if (reserve_to > static_cast<uint64_t>(INT64_MAX))
        return;
    // Only a hint: a filesystem without fallocate allocates as it writes.
    fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_end_),
              static_cast<off_t>(reserve_to - reserved_end_));
    reserved_end_ = reserve_to;
}

bool OutputFile::commit(bool overwrite)
{
    FILE *file = file_;
    file_ = nullptr;
    bool written = true;
    if (file == standard_output_) {
        written = fflush(file) == 0;
    } else if (file) {
        written = fflush(file) == 0;
        // On the disk before the rename, so that a crash cannot leave the
        // old file gone and the new one empty.
        if (written && replacing_)
            written = fsync(fileno(file)) == 0;
        const int error = errno;
        const bool closed = fclose(file) == 0;
        if (!written)
            errno = error;
        written = written && closed;
    }
    if (written && !temporary_.empty()) {
        written = (overwrite ? rename(temporary_.c_str(), target_.c_str())
                             : rename_no_replace(temporary_.c_str(), target_.c_str())) == 0;
        if (written && replacing_)
            sync_folder(folder_of(target_));
    }
    const int error = errno;
    if (written)
        forget_temporary_file(temporary_slot_);
    else
        remove_temporary_file(temporary_slot_);
    temporary_slot_ = nullptr;
    temporary_.clear();
    errno = error;
    return written;
}

void OutputFile::discard()
{
    if (file_ && file_ != standard_output_)
        fclose(file_);
    else if (file_)
        fflush(file_);
    file_ = nullptr;
    remove_temporary_file(temporary_slot_);
    temporary_slot_ = nullptr;
    temporary_.clear();
}
