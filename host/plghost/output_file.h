// Where decoded PCM goes, and the rules that keep the tool from destroying
// what it did not make:
// - an output that is the same file as the input (same device and inode,
//   whatever the path or link) is refused before any work starts;
// - an existing regular file is written only when overwriting was asked
//   for; devices, FIFOs and standard output are written as they are;
// - on failure, and on SIGINT, SIGTERM or SIGHUP, only a regular file that
//   this run created itself is removed, and only while the path still names
//   that very file.
#ifndef HOST_PLGHOST_OUTPUT_FILE_H
#define HOST_PLGHOST_OUTPUT_FILE_H

#include <stdio.h>
#include <sys/types.h>

#include <string>

// Installs the signal handlers that remove created outputs; once per process.
void install_output_cleanup();

// Outputs that may be created and open at once, each removable on a signal.
constexpr int kMostOpenOutputs = 64;

class OutputFile {
public:
    // `path` "-" or "/dev/stdout" is the process's standard output, written
    // through `standard_output`.
    OutputFile(std::string path, FILE *standard_output);
    // Discards an output that was not completed.
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Empty when the output may be written for `input` ("-": standard
    // input), else why not, in plain words.
    std::string check(const std::string &input, bool overwrite) const;

    // Creates or opens the output; false with errno set.
    bool open(bool overwrite);
    bool is_open() const { return file_ != nullptr; }
    FILE *file() const { return file_; }
    // The output can seek back to fill in a header: a regular file, not
    // opened for appending.
    bool seekable() const { return seekable_; }

    // Closes the output and keeps it; false (errno set) when its last bytes
    // could not be written.
    bool complete();
    // Closes the output and removes it if this run created it.
    void discard();

    // The name for messages: the path, or "standard output".
    const std::string &name() const { return name_; }
    bool is_standard_output() const { return standard_; }

private:
    std::string path_;
    std::string name_;
    bool standard_;
    FILE *standard_output_;
    FILE *file_ = nullptr;
    bool seekable_ = false;
    int cleanup_slot_ = -1;  // set while a file this run created may be removed
};

#endif
