/*
 * Worker threads take item numbers from one counter under a mutex, while the calling thread waits
 * for each number in turn and reports it, so results keep input order however the work ends. The
 * first exception from either side is kept, ends the handing out and is rethrown after the join.
 * The variant with limits runs on this pool and repeats an item on the thread that took it, behind
 * a bound that only falls.
 */
#include "ordered_pool.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_start.h"

int available_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // Reached when the mask cannot be read; hardware_concurrency may return 0 for unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void run_in_order(size_t count, int threads, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &finished)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(count, 0);
    size_t next = 0;
    std::exception_ptr thrown;
    // Under the lock: no item is handed out any more.
    auto stop = [&](std::exception_ptr error) {
        if (!thrown)
            thrown = error;
        // Workers leave at their next pick; items already being worked run to their end.
        next = count;
        changed.notify_all();
    };

    auto worker = [&] {
        for (;;) {
            size_t item;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next == count)
                    return;
                item = next++;
            }
            std::exception_ptr error;
            try {
                work(item);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            done[item] = 1;
            if (error)
                stop(error);
            changed.notify_all();
        }
    };

    const size_t wanted = std::min(count, static_cast<size_t>(std::max(threads, 1)));
    std::vector<std::thread> pool(wanted);
    size_t started = 0;
    while (started < wanted && start_thread(pool[started], worker))
        ++started;
    // Only started threads stay: joining one that never started would throw.
    pool.resize(started);

    if (pool.empty()) {
        for (size_t item = 0; item < count; ++item) {
            work(item);
            finished(item);
        }
        return;
    }
    try {
        for (size_t reported = 0; reported < count; ++reported) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // An item never handed out is never done, so without `thrown` this wait could last
                // forever.
                changed.wait(lock, [&] { return done[reported] != 0 || thrown; });
                if (thrown)
                    break;
            }
            finished(reported);
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        stop(std::current_exception());
    }
    // The workers use this function's locals by reference, so they must end before it returns or
    // throws.
    for (std::thread &thread : pool)
        thread.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

void run_in_order_within_limits(size_t count, int threads, const std::function<WorkEnd(size_t)> &work,
                                const std::function<void(size_t)> &finished)
{
    std::mutex mutex;
    std::condition_variable changed;
    size_t under_way = 0;
    size_t at_once = std::numeric_limits<size_t>::max();
    // Attempts begun so far: one that saw no other begin and found none
    // under way had the process to itself.
    unsigned long long begun = 0;

    auto attempt = [&](size_t item) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return under_way < at_once; });
        const bool found_company = under_way > 0;
        const unsigned long long begun_before = begun++;
        ++under_way;
        lock.unlock();
        WorkEnd end = WorkEnd::done;
        try {
            end = work(item);
        } catch (...) {
            // The slot is given back on a throw too, or attempts waiting at the bound could stay
            // blocked.
            lock.lock();
            --under_way;
            changed.notify_all();
            throw;
        }
        lock.lock();
        const size_t beside = under_way - 1;
        // With begun at 7 before this attempt, 8 now means no other began; 9 means one did, even
        // if it has already ended.
        const bool alone = !found_company && begun == begun_before + 1;
        --under_way;
        changed.notify_all();
        if (end == WorkEnd::done || alone)
            return true;
        // Each such failure lowers the bound, or comes from an attempt begun
        // under a higher one: the retries end, at one at a time if not before.
        at_once = std::max<size_t>(1, std::min(at_once, beside));
        return false;
    };
    run_in_order(
        count, threads,
        [&](size_t item) {
            while (!attempt(item)) {
            }
        },
        finished);
}
