// An observer of an open's reads: the one way to look at the bytes of an
// input that can be read only once (a pipe, a FIFO) while the host reads it.
#ifndef HOST_SESSION_OBSERVED_INPUT_H
#define HOST_SESSION_OBSERVED_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>

namespace host_session {

// Shown each read at its offset from the input's start, and a read that
// finds the input's end as 0 bytes at that offset; an offset may come again
// when the runtime reads the input again from its start within one open. Runs inside the input format's reads, under C callbacks: it must
// not throw.
using ByteObserver = std::function<void(uint64_t offset, const uint8_t *bytes, size_t size)>;

}  // namespace host_session

#endif
