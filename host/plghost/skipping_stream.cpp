#include "skipping_stream.h"

#include <algorithm>

namespace {

struct Skipping {
    FILE *target;
    uint64_t skip;
};

ssize_t skipping_write(void *cookie, const char *bytes, size_t size)
{
    Skipping *state = static_cast<Skipping *>(cookie);
    const size_t dropped = static_cast<size_t>(std::min<uint64_t>(state->skip, size));
    state->skip -= dropped;
    if (dropped < size && fwrite(bytes + dropped, 1, size - dropped, state->target) != size - dropped)
        return -1;
    return static_cast<ssize_t>(size);
}

int skipping_close(void *cookie)
{
    delete static_cast<Skipping *>(cookie);
    return 0;
}

}  // namespace

FILE *open_skipping_stream(FILE *target, uint64_t skip)
{
    cookie_io_functions_t functions = {};
    functions.write = skipping_write;
    functions.close = skipping_close;
    Skipping *state = new Skipping{target, skip};
    FILE *stream = fopencookie(state, "w", functions);
    if (!stream) {
        delete state;
        return nullptr;
    }
    // Unbuffered, so every write reaches `target` at once and closing the
    // stream never touches it: `target` may be closed first.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
