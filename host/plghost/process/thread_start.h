// The one place plghost starts a thread. A system that refuses one (out of
// threads, or of address space for its stack: std::thread throws) costs
// parallelism, never the run: the caller does the work itself, or goes
// without what the thread was for.
#ifndef HOST_PLGHOST_THREAD_START_H
#define HOST_PLGHOST_THREAD_START_H

#include <functional>
#include <thread>

// Runs `body` on a new thread held by `thread`. False, with `thread` left
// without one and `body` not run, when the system refuses.
bool start_thread(std::thread &thread, std::function<void()> body);

// Asked before every start while set: true refuses that start as the system
// would. For tests, which stand in for a system out of threads; nullptr
// (the default) lets every start through.
using ThreadStartRefusal = bool (*)();
void set_thread_start_refusal(ThreadStartRefusal refuse);

#endif
