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

#include <string>

// Installs the handlers; once per process, before any thread starts.
void install_signal_cleanup();

// The handler's note of one temporary file; null: none. Any number may be
// open at once.
struct TemporaryFile;
using TemporaryFileSlot = TemporaryFile *;

// Creates `path` exclusively (O_EXCL, permissions 0666 less the umask) for
// writing, and has the handler remove it until forget_temporary_file.
// Answers the descriptor and the slot, or -1 with errno set (EINTR once a
// signal arrived, ENOMEM when the note cannot be made).
int create_temporary_file(const std::string &path, TemporaryFileSlot *slot);
// Removes the file while `path` still names the file created.
void remove_temporary_file(TemporaryFileSlot slot);
// The file became an output (renamed) or was removed: the handler leaves it.
void forget_temporary_file(TemporaryFileSlot slot);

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
