// The input of a fuzz target as a file that plghost and the runtime can open
// by name: an anonymous memory file (memfd), named /proc/self/fd/N, so that
// nothing is left behind on disk and the workers of a run share no path.
#ifndef FUZZ_INPUT_FILE_H
#define FUZZ_INPUT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class InputFile {
public:
    // `name` is the memfd's label, seen in /proc only.
    explicit InputFile(const char *name);
    ~InputFile();

    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Makes the file hold exactly `size` bytes of `data`; aborts when the
    // system refuses, since no input could be run then.
    void hold(const uint8_t *data, size_t size);
    // What the file holds now, read back from the descriptor.
    std::vector<uint8_t> contents() const;

    const std::string &path() const { return path_; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    std::string path_;
};

#endif
