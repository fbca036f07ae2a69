/*
 * Puts wrappers in place of glibc's allocation entry points, which check one process-wide size
 * limit before handing a request on. A FailingAllocations sets the limit, the wrappers ask refuse,
 * and refused() reads back the count they share. Without glibc, or under a sanitizer, the wrappers
 * are left out and can_fail_allocations answers false, so a test must ask it first.
 */
#include "failing_allocation.h"

#include <errno.h>
#include <stdint.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FAILING_ALLOCATION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FAILING_ALLOCATION_SANITIZED 1
#endif
#endif

namespace {

std::atomic<size_t> least_refused{SIZE_MAX};
std::atomic<size_t> refusals{0};

}  // namespace

#if defined(__GLIBC__) && !defined(FAILING_ALLOCATION_SANITIZED)

namespace {

bool refuse(size_t bytes)
{
    // The limit itself is refused: with 4096 set, 4095 bytes pass and 4096 do not. At rest the
    // limit is SIZE_MAX, which lets every smaller request through.
    if (bytes < least_refused.load(std::memory_order_relaxed))
        return false;
    refusals.fetch_add(1, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

}  // namespace

// glibc's own allocator under its exported names: the definitions below
// replace malloc, calloc, realloc and the aligned allocations for every
// library in the process, and free stays glibc's.
extern "C" void *__libc_malloc(size_t bytes);
extern "C" void *__libc_calloc(size_t count, size_t bytes);
extern "C" void *__libc_realloc(void *block, size_t bytes);
extern "C" void *__libc_memalign(size_t alignment, size_t bytes);

extern "C" void *malloc(size_t bytes)
{
    return refuse(bytes) ? nullptr : __libc_malloc(bytes);
}

extern "C" void *calloc(size_t count, size_t bytes)
{
    // An overflowing product is glibc's to refuse.
    if (count != 0 && bytes <= SIZE_MAX / count && refuse(count * bytes))
        return nullptr;
    return __libc_calloc(count, bytes);
}

extern "C" void *realloc(void *block, size_t bytes)
{
    // A refused call leaves the old block allocated and unchanged, still the caller's to free.
    // Shrinking is refused too when the new size reaches the limit.
    return refuse(bytes) ? nullptr : __libc_realloc(block, bytes);
}

extern "C" void *memalign(size_t alignment, size_t bytes)
{
    return refuse(bytes) ? nullptr : __libc_memalign(alignment, bytes);
}

extern "C" void *aligned_alloc(size_t alignment, size_t bytes)
{
    return memalign(alignment, bytes);
}

extern "C" int posix_memalign(void **block, size_t alignment, size_t bytes)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *made = memalign(alignment, bytes);
    if (made == nullptr)
        return ENOMEM;
    *block = made;
    return 0;
}

namespace test_fixtures {
bool can_fail_allocations()
{
    return true;
}
}  // namespace test_fixtures

#else

namespace test_fixtures {
bool can_fail_allocations()
{
    return false;
}
}  // namespace test_fixtures

#endif

namespace test_fixtures {

FailingAllocations::FailingAllocations(size_t least_bytes)
{
    // Cleared before the limit is set, so that no refusal under the new limit drops out of the
    // count.
    refusals.store(0);
    least_refused.store(least_bytes);
}

FailingAllocations::~FailingAllocations()
{
    // Lifts the limit altogether and does not restore an earlier one, so two of these objects must
    // not overlap in time.
    least_refused.store(SIZE_MAX);
}

size_t FailingAllocations::refused() const
{
    return refusals.load();
}

}  // namespace test_fixtures
