/*
 * Worker threads take items in index order and may finish them in any order, while the calling
 * thread reports them strictly by index. One mutex guards the next index and the done flags.
 */
#include "ordered_pool.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int available_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void run_in_order(size_t count, int threads, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &finished)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(count, 0);
    size_t next = 0;

    auto worker = [&] {
        for (;;) {
            size_t item;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next == count)
                    return;
                item = next++;
            }
            // Runs without the lock, so items overlap; `work` must allow concurrent calls.
            work(item);
            std::lock_guard<std::mutex> lock(mutex);
            done[item] = 1;
            changed.notify_all();
        }
    };

    // No more threads than items, and at least one if there are any: 3 items with 8 threads start
    // 3, and 0 items start none.
    const size_t thread_count = std::min(count, static_cast<size_t>(std::max(threads, 1)));
    std::vector<std::thread> pool;
    for (size_t i = 0; i < thread_count; ++i)
        pool.emplace_back(worker);
    for (size_t reported = 0; reported < count; ++reported) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done[reported] != 0; });
        }
        // Called unlocked, so a slow report does not hold up the workers.
        finished(reported);
    }
    for (std::thread &thread : pool)
        thread.join();
}
