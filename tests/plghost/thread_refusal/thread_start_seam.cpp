/*
 * Grants each thread start against an atomic budget, and returns false alike for a start over
 * budget and for one where std::thread throws, so callers can't tell the two apart.
 */
#include "thread_start_seam.h"

#include <atomic>
#include <new>
#include <system_error>

#include "thread_start.h"

namespace {

// Starts still allowed; negative: no limit.
std::atomic<int> starts_allowed{-1};

bool start_allowed()
{
    int left = starts_allowed.load();
    while (left >= 0) {
        if (left == 0)
            return false;
        // On failure the exchange reloads left, so the loop tests the fresh value and two racing
        // callers can't both take the last start.
        if (starts_allowed.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}

}  // namespace

void refuse_thread_starts_after(int count)
{
    starts_allowed.store(count);
}

bool start_thread(std::thread &thread, std::function<void()> body)
{
    if (!start_allowed())
        return false;
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
