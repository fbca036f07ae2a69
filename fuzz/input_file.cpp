/*
 * Keeps bytes in an anonymous in-memory file that other code can open by path; one descriptor
 * lives as long as the object, and each hold replaces what the last one stored.
 */
#include "input_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void cannot(const char *what)
{
    perror(what);
    abort();
}

}  // namespace

InputFile::InputFile(const char *name)
{
    descriptor_ = memfd_create(name, MFD_CLOEXEC);
    if (descriptor_ < 0)
        cannot("memfd_create");
    // Resolves only within this process and while descriptor_ stays open.
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

InputFile::~InputFile()
{
    close(descriptor_);
}

void InputFile::hold(const uint8_t *data, size_t size)
{
    // The offset too: a stream over a duplicate of the descriptor shares it.
    if (ftruncate(descriptor_, 0) != 0 || lseek(descriptor_, 0, SEEK_SET) != 0)
        cannot("ftruncate");
    // pwrite may store less than asked, so each turn resumes at done; it leaves the offset at 0.
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0)
            cannot("pwrite");
        done += static_cast<size_t>(wrote);
    }
}

std::vector<uint8_t> InputFile::contents() const
{
    // Moves the shared offset to the end; the pread calls below pass their own positions.
    const off_t size = lseek(descriptor_, 0, SEEK_END);
    if (size < 0)
        cannot("lseek");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t got =
            pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        // Zero bytes before the measured size also aborts, or the loop would never end.
        if (got <= 0)
            cannot("pread");
        done += static_cast<size_t>(got);
    }
    return bytes;
}
