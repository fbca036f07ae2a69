#include "signal_cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

// A temporary file as the handler sees it: plain data, filled before
// `armed` is set and read only while it is. Entries are made as files are,
// so that any number can be written at once, and reused, never freed: the
// handler may be walking the list while a thread takes one.
struct TemporaryFile {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    std::atomic<int> armed{0};
    TemporaryFile *next = nullptr;  // set before the entry is listed
};

namespace {

// Every signal whose default action ends the process, but those that say
// the program itself went wrong (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT): those are left to the defaults and to the sanitizers.
// SIGPIPE and SIGXFSZ come from the very writes of an output, on the thread
// that wrote; the real-time signals are added at run time.
const int kCleanupSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ,
    SIGXCPU,   SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
const char kClearLine[] = "\r\033[K";

std::atomic<TemporaryFile *> temporary_files{nullptr};

// A folder this run created, newest first (so the deepest before its parent).
struct CreatedFolder {
    char path[PATH_MAX];
    std::atomic<int> noted{1};
    CreatedFolder *next = nullptr;
};
std::atomic<CreatedFolder *> created_folders{nullptr};

std::atomic<int> stopping{0};
// Threads between the check of `stopping` and the noting of their file or folder.
std::atomic<int> creating{0};
// Threads copying a whole temporary file over an old one (InPlaceCopy).
std::atomic<int> copying{0};
std::atomic<int> line_drawn{0};

// Entries are taken and listed on several threads; the handler never takes
// this lock, it only reads the lists' heads and entries that are armed.
std::mutex list_mutex;

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads these atomics");
static_assert(std::atomic<TemporaryFile *>::is_always_lock_free &&
                  std::atomic<CreatedFolder *>::is_always_lock_free,
              "the handler reads the lists' heads");

void remove_if_ours(const TemporaryFile &file)
{
    struct stat st;
    if (lstat(file.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
        st.st_ino == file.inode)
        unlink(file.path);
}

void remove_noted_folders()
{
    for (CreatedFolder *folder = created_folders.load(); folder; folder = folder->next) {
        if (folder->noted.load())
            rmdir(folder->path);
    }
}

void clean_up_and_die(int signal_number)
{
    stopping.store(1);
    // A creator is a few system calls from arming its file; it never blocks.
    while (creating.load() > 0) {
    }
    // A copy in place runs for as long as its file takes to write.
    while (copying.load() > 0) {
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (const TemporaryFile *file = temporary_files.load(); file; file = file->next) {
        if (file->armed.load())
            remove_if_ours(*file);
    }
    remove_noted_folders();
    if (line_drawn.load()) {
        const ssize_t ignored = write(STDERR_FILENO, kClearLine, sizeof(kClearLine) - 1);
        (void)ignored;
    }
    // Dies of the same signal, so the caller sees how the run ended.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kCleanupSignals)
        sigaddset(&set, signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&set, signal_number);
#endif
    return set;
}

// Keeps the handler off this thread while it creates and arms a file, so
// the handler never waits for the thread it interrupted.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t set = cleanup_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

void install_signal_cleanup()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = clean_up_and_die;
    action.sa_mask = cleanup_signal_set();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&action.sa_mask, signal_number) != 1)
            continue;
        struct sigaction inherited;
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

int create_temporary_file(const std::string &path, TemporaryFileSlot *slot, mode_t mode)
{
    *slot = nullptr;
    if (path.size() >= sizeof(TemporaryFile::path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::lock_guard<std::mutex> lock(list_mutex);
    TemporaryFile *file = temporary_files.load();
    while (file && file->armed.load())
        file = file->next;
    if (!file) {
        file = new (std::nothrow) TemporaryFile;
        if (!file) {
            errno = ENOMEM;
            return -1;
        }
        file->next = temporary_files.load();
        temporary_files.store(file);
    }

    const SignalsHeld held;
    creating.fetch_add(1);
    if (stopping.load()) {
        creating.fetch_sub(1);
        errno = EINTR;
        return -1;
    }
    // Written only here, where a handler that has begun waits for it.
    memcpy(file->path, path.c_str(), path.size() + 1);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        file->device = st.st_dev;
        file->inode = st.st_ino;
        file->armed.store(1);
        *slot = file;
    } else if (fd >= 0) {
        const int error = errno;
        unlink(path.c_str());
        close(fd);
        errno = error;
        creating.fetch_sub(1);
        return -1;
    }
    creating.fetch_sub(1);
    return fd;
}

void remove_temporary_file(TemporaryFileSlot slot)
{
    if (!slot)
        return;
    remove_if_ours(*slot);
    forget_temporary_file(slot);
}

void forget_temporary_file(TemporaryFileSlot slot)
{
    if (!slot)
        return;
    std::lock_guard<std::mutex> lock(list_mutex);
    slot->armed.store(0);
}

InPlaceCopy::InPlaceCopy(TemporaryFileSlot staging) : staging_(staging)
{
    const sigset_t set = cleanup_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    copying.fetch_add(1);
    started_ = !stopping.load();
    if (!started_) {
        copying.fetch_sub(1);
        errno = EINTR;
    }
}

InPlaceCopy::~InPlaceCopy()
{
    if (started_)
        copying.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InPlaceCopy::keep_staging()
{
    // Without the lock, which the handler's thread may hold.
    if (staging_)
        staging_->armed.store(0);
    staging_ = nullptr;
}

bool create_folder(const std::string &path)
{
    if (path.size() >= sizeof(CreatedFolder::path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    CreatedFolder *folder = new (std::nothrow) CreatedFolder;
    if (!folder) {
        errno = ENOMEM;
        return false;
    }
    memcpy(folder->path, path.c_str(), path.size() + 1);
    // Held from mkdir to the note, so a signal between the two cannot leave
    // the handler unaware of a folder it should remove.
    std::lock_guard<std::mutex> lock(list_mutex);
    const SignalsHeld held;
    creating.fetch_add(1);
    const bool stopped = stopping.load() != 0;
    const bool made = !stopped && mkdir(path.c_str(), 0777) == 0;
    const int error = stopped ? EINTR : errno;
    if (made) {
        folder->next = created_folders.load();
        created_folders.store(folder);
    }
    creating.fetch_sub(1);
    if (!made) {
        delete folder;
        errno = error;
    }
    return made;
}

void remove_empty_created_folders()
{
    std::lock_guard<std::mutex> lock(list_mutex);
    remove_noted_folders();
    for (CreatedFolder *folder = created_folders.load(); folder; folder = folder->next)
        folder->noted.store(0);
}

void set_terminal_line_drawn(bool drawn)
{
    line_drawn.store(drawn ? 1 : 0);
}
