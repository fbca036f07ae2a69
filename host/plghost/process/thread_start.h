// The one place plghost starts a thread. A system that refuses one (out of
// threads, or of address space for its stack: std::thread throws) costs
// parallelism, never the run: the caller does the work itself, or goes
// without what the thread was for. (Tests that refuse starts link a
// start_thread of their own in place of this one.)
#ifndef HOST_PLGHOST_THREAD_START_H
#define HOST_PLGHOST_THREAD_START_H

#include <functional>
#include <thread>

// Runs `body` on a new thread held by `thread`. False, with `thread` left
// without one and `body` not run, when the system refuses.
bool start_thread(std::thread &thread, std::function<void()> body);

#endif
