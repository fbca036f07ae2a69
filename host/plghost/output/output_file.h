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
// - devices, FIFOs and standard output are written directly, and never removed.
#ifndef HOST_PLGHOST_OUTPUT_FILE_H
#define HOST_PLGHOST_OUTPUT_FILE_H

#include <stdint.h>
#include <stdio.h>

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
    // `overwrite`). False with errno set, the temporary file removed.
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

private:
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
};

#endif
