// Where decoded PCM goes, and the rules that keep the tool from destroying
// what it did not make:
// - an output that is the same file as an input is refused by the plan
//   (decode_plan.h) before any work starts;
// - an existing regular file is replaced only when overwriting was asked for;
// - a regular-file output is written to a temporary file beside it, named
//   ".NAME.part-XXXXXX" so that it says it is unfinished, and renamed over
//   NAME only once it is complete and closed. On failure, and on a signal
//   that ends the run (signal_cleanup.h), the temporary file is removed, so
//   an existing NAME stays byte for byte as it was; a NAME replaced keeps
//   its mode, and its owner when the tool runs as root. Over an existing
//   NAME the new file is synced before the rename and the folder after it,
//   so a crash of the machine leaves the old file or the new one, whole;
// - where a rename cannot serve, an existing NAME that has other hard links
//   (a new file would part them) or whose folder refuses the temporary file
//   while NAME itself is writable, the output is written whole into the
//   system's temporary folder (TMPDIR, else /tmp) first and then copied
//   over NAME in place, which keeps its links, mode and owner. Only a copy
//   that fails part way (a full disk) changes NAME without finishing it;
//   the whole new file is then kept in the temporary folder;
// - devices, FIFOs and standard output are written directly, and never removed.
#ifndef HOST_PLGHOST_OUTPUT_FILE_H
#define HOST_PLGHOST_OUTPUT_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "signal_cleanup.h"

class OutputFile {
public:
    // `path` a standard stream: written through `standard_output`.
    OutputFile(std::string path, FILE *standard_output);
    // Discards an output that was not committed.
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // What stands in the way of writing the output.
    enum class Obstacle { none, folder, exists };
    Obstacle obstacle(bool overwrite) const;

    // Opens the stream to write: the temporary file for a regular file, else
    // the output itself. False with errno set.
    bool open();
    bool is_open() const { return file_ != nullptr; }
    FILE *file() const { return file_; }
    // The output can seek back to fill in a header.
    bool seekable() const { return seekable_; }
    // Before open(): whether the output it opens will seek back (a regular
    // file, the temporary one too), as far as what is there now tells.
    bool will_seek() const;
    // An open() reached the output itself (a device, a FIFO, standard
    // output), not a temporary file: what it took is out of our hands.
    bool opened_in_place() const { return opened_in_place_; }

    // Reserves disk for a temporary file ahead of the writing, so that the
    // writes (several at once, at their offsets) find their blocks there:
    // through the byte before `end` (where the bytes about to be written
    // end) and a window of kReservationWindow beyond, never past `limit`
    // (the length the stream declares). The size grows only as the file is
    // written, and a header that lies reserves no more than the window.
    void reserve_ahead(uint64_t end, uint64_t limit);
    static constexpr uint64_t kReservationWindow = 16 << 20;

    // Closes the output and, for a regular file, renames the temporary file
    // over the target (not over a file that appeared meanwhile unless
    // `overwrite`), or copies it over the target in place. False with errno
    // set, the temporary file removed (kept when a copy in place failed part
    // way: see copy()).
    bool commit(bool overwrite);
    // Closes the output and removes the temporary file.
    void discard();

    // The name for messages: the path, or "standard output".
    const std::string &name() const { return name_; }
    // After an open() that failed to create the temporary file: the folder
    // it was to be made in; empty when the open failed otherwise.
    const std::string &creation_folder() const { return creation_folder_; }
    // After open(): the output replaces an existing regular file.
    bool replacing() const { return replacing_; }

    // How an existing file is replaced: by a rename, or in place, because
    // it has other hard links or because its folder refused the temporary
    // file.
    enum class Replacement { rename, in_place_for_links, in_place_for_folder };
    Replacement replacement() const { return replacement_; }
    bool in_place() const { return replacement_ != Replacement::rename; }
    // For a replacement in place: the old file's links when it was opened,
    // the folder that refused the temporary file (for in_place_for_folder),
    // and the folder the output is written in first.
    uint64_t links() const { return links_; }
    const std::string &refusing_folder() const { return refusing_folder_; }
    const std::string &staging_folder() const { return staging_folder_; }
    // How far a commit in place got: the old file refused to take the copy
    // before any byte of it changed (it is as it was), or the copy failed
    // part way (the old file is damaged, and kept() names the whole new
    // one, left in the temporary folder).
    enum class Copy { not_started, refused, damaged, done };
    Copy copy() const { return copy_; }
    const std::string &kept() const { return kept_; }

private:
    bool open_in_place(Replacement reason, const struct stat &old);
    bool copy_over_old(int from);

    std::string path_;
    std::string name_;
    bool standard_;
    FILE *standard_output_;
    FILE *file_ = nullptr;
    bool seekable_ = false;
    bool opened_in_place_ = false;
    std::string target_;     // the file the temporary one replaces
    std::string temporary_;  // empty when the output is written directly
    TemporaryFileSlot temporary_slot_ = nullptr;
    uint64_t reserved_end_ = 0;  // the disk is reserved below this offset
    std::string creation_folder_;
    bool replacing_ = false;
    Replacement replacement_ = Replacement::rename;
    int old_fd_ = -1;  // the old file, open to be overwritten in place
    uint64_t links_ = 0;
    std::string refusing_folder_;
    std::string staging_folder_;
    Copy copy_ = Copy::not_started;
    std::string kept_;
};

#endif
