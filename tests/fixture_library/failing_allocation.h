// Allocations that fail on demand, for the paths that must answer "out of
// memory": while a FailingAllocations lives, every malloc, calloc, realloc
// and aligned allocation in the process (libFLAC's and the runtime's among
// them) of at least its size answers NULL, as an exhausted heap does. Only
// where the C library lets the program replace its allocator (glibc) and
// no sanitizer has taken it already. Built as an object library of its own: a test binary that links
// it has its allocator replaced.
#ifndef TESTS_FIXTURE_LIBRARY_FAILING_ALLOCATION_H
#define TESTS_FIXTURE_LIBRARY_FAILING_ALLOCATION_H

#include <stddef.h>

namespace test_fixtures {

// Whether a FailingAllocations can make allocations fail here.
bool can_fail_allocations();

class FailingAllocations {
public:
    explicit FailingAllocations(size_t least_bytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;

    // Allocations refused since this object was made.
    size_t refused() const;
};

}  // namespace test_fixtures

#endif
