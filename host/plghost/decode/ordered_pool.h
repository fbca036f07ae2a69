// Work on several threads, results in input order.
#ifndef HOST_PLGHOST_ORDERED_POOL_H
#define HOST_PLGHOST_ORDERED_POOL_H

#include <stddef.h>

#include <functional>

// The processors this process may run on (its CPU affinity), at least 1.
int available_cores();

// Runs work(i) for every i in [0, count) on up to `threads` threads (the
// calling thread waits), handing out the items in order, and calls
// finished(i) on the calling thread for each item, in input order, as soon
// as that item and every item before it have been worked. Threads the
// system refuses are done without; when it refuses all of them, the calling
// thread works each item and then finishes it. An exception from work or
// finished stops the handing out; the first one leaves once every thread
// has ended.
void run_in_order(size_t count, int threads, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &finished);

#endif
