#include "signal_cleanup.h"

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

// A temporary file as the handler sees it: plain data, filled before
// `armed` is set and read only while it is.
struct TemporaryFile {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    std::atomic<int> armed{0};
};

TemporaryFile temporary_files[kMostTemporaryFiles];

constexpr int kMostCreatedFolders = 16;
char created_folders[kMostCreatedFolders][PATH_MAX];
std::atomic<int> created_folder_count{0};

std::atomic<int> stopping{0};
// Threads between the check of `stopping` and the arming of their file.
std::atomic<int> creating{0};
std::atomic<int> line_drawn{0};

// Slots are handed out on several threads; the handler never takes this
// lock, it only reads slots that are armed.
std::mutex slot_mutex;

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads these atomics");

void remove_if_ours(const TemporaryFile &file)
{
    struct stat st;
    if (lstat(file.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
        st.st_ino == file.inode)
        unlink(file.path);
}

void clean_up_and_die(int signal_number)
{
    stopping.store(1);
    // A creator is a few system calls from arming its file; it never blocks.
    while (creating.load() > 0) {
    }
    for (TemporaryFile &file : temporary_files) {
        if (file.armed.load())
            remove_if_ours(file);
    }
    for (int i = created_folder_count.load(); i-- > 0;)
        rmdir(created_folders[i]);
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

int create_temporary_file(const std::string &path, int *slot)
{
    *slot = -1;
    if (path.size() >= sizeof(temporary_files[0].path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::lock_guard<std::mutex> lock(slot_mutex);
    int free_slot = 0;
    while (free_slot < kMostTemporaryFiles && temporary_files[free_slot].armed.load())
        ++free_slot;
    if (free_slot == kMostTemporaryFiles) {
        errno = EMFILE;
        return -1;
    }
    TemporaryFile &file = temporary_files[free_slot];
    memcpy(file.path, path.c_str(), path.size() + 1);

    const SignalsHeld held;
    creating.fetch_add(1);
    if (stopping.load()) {
        creating.fetch_sub(1);
        errno = EINTR;
        return -1;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        file.device = st.st_dev;
        file.inode = st.st_ino;
        file.armed.store(1);
        *slot = free_slot;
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

void remove_temporary_file(int slot)
{
    if (slot < 0)
        return;
    remove_if_ours(temporary_files[slot]);
    forget_temporary_file(slot);
}

void forget_temporary_file(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(slot_mutex);
    temporary_files[slot].armed.store(0);
}

bool create_folder(const std::string &path)
{
    // Held from mkdir to the note, so a signal between the two cannot leave
    // the handler unaware of a folder it should remove.
    const SignalsHeld held;
    if (mkdir(path.c_str(), 0777) != 0)
        return false;
    const int count = created_folder_count.load();
    if (count < kMostCreatedFolders && path.size() < sizeof(created_folders[0])) {
        memcpy(created_folders[count], path.c_str(), path.size() + 1);
        created_folder_count.store(count + 1);
    }
    return true;
}

void remove_empty_created_folders()
{
    for (int i = created_folder_count.load(); i-- > 0;)
        rmdir(created_folders[i]);
    created_folder_count.store(0);
}

void set_terminal_line_drawn(bool drawn)
{
    line_drawn.store(drawn ? 1 : 0);
}
