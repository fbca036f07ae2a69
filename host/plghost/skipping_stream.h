// A stream that drops the first bytes written to it and passes the rest on:
// for writing a whole output again after part of it went to a pipe already.
#ifndef HOST_PLGHOST_SKIPPING_STREAM_H
#define HOST_PLGHOST_SKIPPING_STREAM_H

#include <stdint.h>
#include <stdio.h>

// Writes to the answer go straight to `target` once `skip` bytes have been
// dropped; null on failure. Closing the answer leaves `target` alone.
FILE *open_skipping_stream(FILE *target, uint64_t skip);

#endif
