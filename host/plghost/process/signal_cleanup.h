// What a run leaves behind when a signal ends it (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGXFSZ and every other whose default action ends the process,
// but the program's own faults): nothing of its own. The handler removes every temporary output still being
// written and every output folder this run created and left empty, clears
// the progress line, and ends the process by the same signal, so a shell
// sees 128 + the signal's number. A signal that was ignored when the
// process started stays ignored (a background job of a script).
//
// Temporary files are created through create_temporary_file, which the
// handler waits for: a file is either known to the handler or never made,
// so no output is started after a signal and none outlives the run.
#ifndef HOST_PLGHOST_SIGNAL_CLEANUP_H
#define HOST_PLGHOST_SIGNAL_CLEANUP_H

#include <signal.h>
#include <sys/types.h>

#include <string>

// Installs the handlers; once per process, before any thread starts.
void install_signal_cleanup();

// The handler's note of one temporary file; null: none. Any number may be
// open at once.
struct TemporaryFile;
using TemporaryFileSlot = TemporaryFile *;

// Creates `path` exclusively (O_EXCL, permissions `mode` less the umask)
// for writing and reading back, and has the handler remove it until forget_temporary_file.
// Answers the descriptor and the slot, or -1 with errno set (EINTR once a
// signal arrived, ENOMEM when the note cannot be made).
int create_temporary_file(const std::string &path, TemporaryFileSlot *slot, mode_t mode = 0666);
// Removes the file while `path` still names the file created.
void remove_temporary_file(TemporaryFileSlot slot);
// The file became an output (renamed) or was removed: the handler leaves it.
void forget_temporary_file(TemporaryFileSlot slot);

// Holds the handler off while a whole temporary file, `staging`, is copied
// over an old file in place: a signal that comes meanwhile ends the run only
// once the copy is over, so no signal leaves the old file half overwritten
// with the one whole copy removed. Signals are blocked on this thread for
// the copy's length; nothing inside may take a lock the handler could have
// interrupted (the other functions here).
class InPlaceCopy {
public:
    explicit InPlaceCopy(TemporaryFileSlot staging);
    ~InPlaceCopy();

    InPlaceCopy(const InPlaceCopy &) = delete;
    InPlaceCopy &operator=(const InPlaceCopy &) = delete;

    // False (errno EINTR) when a signal came first: the copy must not start.
    bool started() const { return started_; }
    // The copy failed part way: `staging` is the only whole copy left, and
    // the handler leaves it (its slot is then free).
    void keep_staging();

private:
    TemporaryFileSlot staging_;
    sigset_t previous_;
    bool started_ = false;
};

// Creates the folder `path` (mkdir, 0777 less the umask) and has the handler
// remove it if the run leaves it empty, however many the run creates; false
// with errno set when mkdir fails (EINTR once a signal arrived).
bool create_folder(const std::string &path);
// Removes the noted folders that are empty, the deepest first, and forgets
// them all.
void remove_empty_created_folders();

// Whether the progress line is on the terminal, for the handler to clear it.
void set_terminal_line_drawn(bool drawn);

#endif
