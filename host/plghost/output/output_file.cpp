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
#include <memory>
#include <new>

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

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string base_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder a file replaced in place is written in first.
std::string system_temporary_folder()
{
    const char *folder = getenv("TMPDIR");
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

// "FOLDER/STEM.part-" and six letters and digits.
std::string temporary_name(const std::string &folder, const std::string &stem)
{
    static std::atomic<unsigned long> counter{0};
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
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + stem + ".part-" + suffix;
}

// Creates a temporary file of `stem` in `folder`, under a name no file has.
int create_temporary(const std::string &folder, const std::string &stem, mode_t mode, std::string *path,
                     TemporaryFileSlot *slot)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = temporary_name(folder, stem);
        fd = create_temporary_file(*path, slot, mode);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0)
        path->clear();
    return fd;
}

bool write_all_at(int fd, const uint8_t *bytes, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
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

bool OutputFile::will_seek() const
{
    if (standard_)
        return can_seek_back(fileno(standard_output_));
    struct stat existing;
    return stat(path_.c_str(), &existing) != 0 || S_ISREG(existing.st_mode);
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
        // A new file in the old one's place would part it from its other
        // links: those are kept by writing over it, when it can be written.
        if (replacing_ && old.st_nlink > 1 && open_in_place(Replacement::in_place_for_links, old))
            return true;
        if (replacing_ && !creation_folder_.empty())
            return false;  // the temporary folder refused the file written first
        const size_t slash = target_.rfind('/');
        const std::string beside = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        fd = create_temporary(beside, "." + base_of(target_), 0666, &temporary_, &temporary_slot_);
        if (fd < 0) {
            const int error = errno;
            if (replacing_ && (error == EACCES || error == EPERM)) {
                if (open_in_place(Replacement::in_place_for_folder, old))
                    return true;
                if (!creation_folder_.empty())
                    return false;  // the temporary folder refused it too
            }
            creation_folder_ = folder_of(target_);
            errno = error;
            return false;
        }
        if (replacing_)
            keep_mode_and_owner(fd, old);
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

// Opens the old file to be written over, and the temporary file the output
// is written whole in first; false with errno set. When the old file cannot
// be written, errno is as it was and nothing is noted: the caller goes on by
// a rename. When the temporary file cannot be made, creation_folder() names
// the temporary folder.
bool OutputFile::open_in_place(Replacement reason, const struct stat &old)
{
    const int error = errno;
    const int old_fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat opened;
    if (old_fd >= 0 &&
        (fstat(old_fd, &opened) != 0 || opened.st_dev != old.st_dev || opened.st_ino != old.st_ino)) {
        ::close(old_fd);
        errno = error;
        return false;
    }
    if (old_fd < 0) {
        errno = error;
        return false;
    }
    const std::string staging = system_temporary_folder();
    // Readable by this user alone: the temporary folder is everyone's.
    const int fd = create_temporary(staging, base_of(target_), 0600, &temporary_, &temporary_slot_);
    if (fd < 0) {
        const int created = errno;
        ::close(old_fd);
        creation_folder_ = staging;
        errno = created;
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int opened_error = errno;
        ::close(fd);
        ::close(old_fd);
        discard();
        errno = opened_error;
        return false;
    }
    old_fd_ = old_fd;
    replacement_ = reason;
    links_ = old.st_nlink;
    if (reason == Replacement::in_place_for_folder)
        refusing_folder_ = folder_of(target_);
    staging_folder_ = staging;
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
        if (written && old_fd_ >= 0) {
            if (!overwrite) {
                errno = EEXIST;
                written = false;
            } else {
                written = copy_over_old(fileno(file));
            }
        } else if (written && replacing_) {
            // On the disk before the rename, so that a crash cannot leave the
            // old file gone and the new one empty.
            written = fsync(fileno(file)) == 0;
        }
        const int error = errno;
        const bool closed = fclose(file) == 0;
        if (!written)
            errno = error;
        written = written && closed;
    }
    if (old_fd_ >= 0) {
        ::close(old_fd_);
        old_fd_ = -1;
    } else if (written && !temporary_.empty()) {
        written = (overwrite ? rename(temporary_.c_str(), target_.c_str())
                             : rename_no_replace(temporary_.c_str(), target_.c_str())) == 0;
        if (written && replacing_)
            sync_folder(folder_of(target_));
    }
    const int error = errno;
    if (written || copy_ == Copy::damaged)
        forget_temporary_file(temporary_slot_);
    else
        remove_temporary_file(temporary_slot_);
    temporary_slot_ = nullptr;
    temporary_.clear();
    errno = error;
    return written;
}

// Writes the whole temporary file `from` over the old file, from its first
// byte, cuts it to the new length and syncs it. The disk is reserved for the
// new length first, so that a disk too full refuses before any byte of the
// old file changes; past that point a failure leaves the old file damaged
// and the temporary file kept.
bool OutputFile::copy_over_old(int from)
{
    struct stat st;
    if (fstat(from, &st) != 0) {
        copy_ = Copy::refused;
        return false;
    }
    const off_t size = st.st_size;
    if (size > 0 && fallocate(old_fd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        copy_ = Copy::refused;
        return false;
    }
    // Taken before the copy: inside it nothing may wait for a lock (malloc's
    // among them) that a signal handler's thread could hold.
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
    if (!buffer) {
        copy_ = Copy::refused;
        errno = ENOMEM;
        return false;
    }
    bool copied = true;
    int error = 0;
    {
        InPlaceCopy copying(temporary_slot_);
        if (!copying.started()) {
            copy_ = Copy::refused;
            return false;
        }
        for (off_t offset = 0; copied && offset < size;) {
            const ssize_t got = pread(from, buffer.get(), kChunk, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;  // the temporary file shrank under us
                copied = false;
                break;
            }
            copied = write_all_at(old_fd_, buffer.get(), static_cast<size_t>(got), offset);
            offset += got;
        }
        copied = copied && ftruncate(old_fd_, size) == 0 && fsync(old_fd_) == 0;
        error = errno;
        // remove_temporary_file takes a lock: the file goes by name here,
        // and its note once the copy is over.
        if (copied)
            unlink(temporary_.c_str());
        else
            copying.keep_staging();
    }
    if (!copied) {
        copy_ = Copy::damaged;
        kept_ = temporary_;
        temporary_slot_ = nullptr;  // kept_ is no longer the handler's
        errno = error;
        return false;
    }
    copy_ = Copy::done;
    return true;
}

void OutputFile::discard()
{
    if (old_fd_ >= 0) {
        ::close(old_fd_);
        old_fd_ = -1;
    }
    if (file_ && file_ != standard_output_)
        fclose(file_);
    else if (file_)
        fflush(file_);
    file_ = nullptr;
    remove_temporary_file(temporary_slot_);
    temporary_slot_ = nullptr;
    temporary_.clear();
}
