#include "thread_start.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>
#include <system_error>

namespace {

// plghost's threads decode into heap buffers and keep little on the stack;
// the default of RLIMIT_STACK (8 MiB) each would spend address space that a
// limited process (ulimit -v) needs for the segments' PCM.
constexpr size_t kThreadStackBytes = 1024 * 1024;

void use_small_stacks()
{
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    size_t current = 0;
    if (pthread_attr_getstacksize(&attributes, &current) == 0 && current > kThreadStackBytes &&
        pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

std::atomic<ThreadStartRefusal> start_refusal{nullptr};

}  // namespace

bool start_thread(std::thread &thread, std::function<void()> body)
{
    static std::once_flag stacks_set;
    std::call_once(stacks_set, use_small_stacks);
    const ThreadStartRefusal refuse = start_refusal.load();
    if (refuse && refuse())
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

void set_thread_start_refusal(ThreadStartRefusal refuse)
{
    start_refusal.store(refuse);
}
