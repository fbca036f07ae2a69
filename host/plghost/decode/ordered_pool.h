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

// How an item's work ended, for run_in_order_within_limits.
enum class WorkEnd {
    done,
    // It failed for want of what the items under way share (descriptors,
    // memory), and left nothing behind: it may be worked again.
    short_of_resources,
};

// run_in_order for items that share the process's limits. An item whose
// work ends short of resources while others were under way waits until
// one of those has ended and is worked again; from then on no more items
// are under way at once than were beside it when it failed, down to one
// at a time. An item short of resources with none beside it has failed:
// a limit costs parallelism, never an item.
void run_in_order_within_limits(size_t count, int threads, const std::function<WorkEnd(size_t)> &work,
                                const std::function<void(size_t)> &finished);

#endif
