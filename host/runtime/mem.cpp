// Memory helpers: plain malloc underneath, so blocks from any of them may be
// released with av_free.
#include <stdlib.h>
#include <string.h>

#include "libavutil/avutil.h"

// malloc(0) may answer null; a one-byte block keeps "null means out of memory" true.
AV_EXPORT void *av_malloc(unsigned int size) { return malloc(size ? size : 1); }

AV_EXPORT void *av_mallocz(unsigned int size) { return calloc(size ? size : 1, 1); }

AV_EXPORT void av_free(void *ptr) { free(ptr); }

AV_EXPORT void av_freep(void *ptr)
{
    // The argument is the address of some pointer variable; copy through memcpy
    // so any pointer type works without aliasing trouble.
    void *block = nullptr;
    memcpy(&block, ptr, sizeof block);
    free(block);
    block = nullptr;
    memcpy(ptr, &block, sizeof block);
}
