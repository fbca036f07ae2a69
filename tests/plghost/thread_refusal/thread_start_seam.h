// The test binary's own start_thread, in place of plghost's at link time: it
// refuses starts as a system out of threads does, when told to.
#ifndef TESTS_PLGHOST_THREAD_REFUSAL_THREAD_START_SEAM_H
#define TESTS_PLGHOST_THREAD_REFUSAL_THREAD_START_SEAM_H

// The next `count` starts succeed and every later one is refused; a negative
// count lifts the limit.
void refuse_thread_starts_after(int count);

#endif
