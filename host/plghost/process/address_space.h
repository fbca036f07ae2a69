// Threads within an address-space limit (ulimit -v). Each decoding thread
// takes a stack and the PCM its segments hold until their turn; under a
// limit that one thread lives with, sixteen would fail for want of address
// space and fall back on one pass, which the space they kept then starves.
// Fewer threads from the start cost parallelism only.
#ifndef HOST_PLGHOST_ADDRESS_SPACE_H
#define HOST_PLGHOST_ADDRESS_SPACE_H

// `wanted`, or fewer when the address space left under the process's limit
// holds fewer threads' worth; at least 1.
int threads_address_space_allows(int wanted);

#endif
