// A fuzz target's check of what the code under test promises: a broken
// promise aborts, so that libFuzzer keeps the input. Each target defines
// kBrokenPromise, the words that say whose promise it was.
#ifndef FUZZ_PROMISE_H
#define FUZZ_PROMISE_H

#include <stdio.h>
#include <stdlib.h>

[[noreturn]] inline void broken_promise(const char *whose, const char *what, int line)
{
    fprintf(stderr, "%s broke a promise (line %d): %s\n", whose, line, what);
    abort();
}

#define PROMISE(condition)                                                                                   \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            broken_promise(kBrokenPromise, #condition, __LINE__);                                            \
    } while (0)

#endif
