#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Created outputs, as the signal handlers see them: plain data, filled
// before `armed` is set and read only while it is.
struct CreatedFile {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile sig_atomic_t armed;
};

constexpr int kCleanupSlots = kMostOpenOutputs;
CreatedFile created_files[kCleanupSlots];

// Removes the file only while `path` still names the regular file created.
void remove_if_ours(const CreatedFile &file)
{
    struct stat st;
    if (lstat(file.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
        st.st_ino == file.inode)
        unlink(file.path);
}

void remove_created_and_die(int signal_number)
{
    for (CreatedFile &file : created_files) {
        if (file.armed)
            remove_if_ours(file);
    }
    // Dies of the same signal, so the caller sees how the run ended.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Files are created on several threads at once; the signal handlers never
// take this lock, they only read slots whose `armed` is set.
std::mutex arm_mutex;

int arm_cleanup(const std::string &path, const struct stat &st)
{
    if (path.size() >= sizeof(created_files[0].path))
        return -1;
    std::lock_guard<std::mutex> lock(arm_mutex);
    for (int slot = 0; slot < kCleanupSlots; ++slot) {
        CreatedFile &file = created_files[slot];
        if (file.armed)
            continue;
        memcpy(file.path, path.c_str(), path.size() + 1);
        file.device = st.st_dev;
        file.inode = st.st_ino;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        file.armed = 1;
        return slot;
    }
    return -1;
}

void disarm_cleanup(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(arm_mutex);
    created_files[slot].armed = 0;
}

bool is_standard_output_name(const std::string &path) { return path == "-" || path == "/dev/stdout"; }

// The same file: a regular file or a block device seen through two names or
// descriptors. Pipes, terminals and character devices are never "the input".
bool same_file(const struct stat &a, const struct stat &b)
{
    return (S_ISREG(a.st_mode) || S_ISBLK(a.st_mode)) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool input_stat(const std::string &input, struct stat *st)
{
    return input == "-" ? fstat(STDIN_FILENO, st) == 0 : stat(input.c_str(), st) == 0;
}

bool can_seek_back(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // In append mode each write lands at the end whatever the offset, so a header could not be
    // filled in afterwards.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_APPEND) && lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

void install_output_cleanup()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = remove_created_and_die;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

OutputFile::OutputFile(std::string path, FILE *standard_output)
    : path_(std::move(path)), standard_(is_standard_output_name(path_)), standard_output_(standard_output)
{
    name_ = standard_ ? "standard output" : path_;
}

OutputFile::~OutputFile()
{
    if (file_)
        discard();
}

std::string OutputFile::check(const std::string &input, bool overwrite) const
{
    struct stat in;
    const bool have_input = input_stat(input, &in);
    struct stat out;
    if (standard_) {
        if (have_input && fstat(fileno(standard_output_), &out) == 0 && same_file(in, out))
            return "is the input file " + (input == "-" ? std::string("(standard input)") : input);
        return std::string();
    }
    if (stat(path_.c_str(), &out) != 0)
        return std::string();  // nothing there yet (or nothing this run can see): created afresh
    if (have_input && same_file(in, out))
        return "is the same file as the input " + (input == "-" ? std::string("(standard input)") : input);
    if (S_ISDIR(out.st_mode))
        return "is a folder";
    if (S_ISREG(out.st_mode) && !overwrite)
        return "already exists (-y or --overwrite replaces it)";
    return std::string();
}

bool OutputFile::open(bool overwrite)
{
    if (standard_) {
        file_ = standard_output_;
        seekable_ = can_seek_back(fileno(file_));
        return true;
    }
    int fd = -1;
    struct stat existing;
    const bool exists = stat(path_.c_str(), &existing) == 0;
    if (exists && S_ISREG(existing.st_mode)) {
        if (!overwrite) {
            errno = EEXIST;
            return false;
        }
        fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else if (exists) {
        fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // a device or FIFO, as it is
    } else {
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        struct stat created;
        if (fd >= 0 && fstat(fd, &created) == 0)
            cleanup_slot_ = arm_cleanup(path_, created);
    }
    if (fd < 0)
        return false;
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

bool OutputFile::complete()
{
    FILE *file = file_;
    file_ = nullptr;
    bool written = true;
    if (file == standard_output_)
        written = fflush(file) == 0;
    else if (file)
        written = fclose(file) == 0;
    if (!written) {
        const int error = errno;
        if (cleanup_slot_ >= 0)
            remove_if_ours(created_files[cleanup_slot_]);
        errno = error;
    }
    disarm_cleanup(cleanup_slot_);
    cleanup_slot_ = -1;
    return written;
}

void OutputFile::discard()
{
    if (file_ && file_ != standard_output_)
        fclose(file_);
    else if (file_)
        fflush(file_);
    file_ = nullptr;
    if (cleanup_slot_ >= 0) {
        remove_if_ours(created_files[cleanup_slot_]);
        disarm_cleanup(cleanup_slot_);
        cleanup_slot_ = -1;
    }
}
