#include "address_space.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A thread's stack (1 MiB), its session's buffers and the segments it
// decodes ahead of their turn (two of 2 MiB), with room to spare.
constexpr uint64_t kBytesPerThread = uint64_t(8) << 20;

// The address space the process has mapped, from /proc/self/statm (its
// first field, in pages); 0 when it cannot be read.
uint64_t mapped_bytes()
{
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    const bool read = fscanf(statm, "%llu", &pages) == 1;
    fclose(statm);
    const long page_size = sysconf(_SC_PAGESIZE);
    return read && page_size > 0 ? pages * static_cast<uint64_t>(page_size) : 0;
}

}  // namespace

int threads_address_space_allows(int wanted)
{
    wanted = std::max(wanted, 1);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const uint64_t allowed = static_cast<uint64_t>(limit.rlim_cur), mapped = mapped_bytes();
    const uint64_t left = allowed > mapped ? allowed - mapped : 0;
    return static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>(wanted, left / kBytesPerThread)));
}
