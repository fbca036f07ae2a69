// The allocator: memalign(16) underneath, so every block may be handed to
// free(), and av_free is free().
#include <limits.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "ffmpeg_api.h"

// Sizes above this are refused so that size + alignment slack stays an int.
static const unsigned int kLargestBlock = INT_MAX - 16;

void *av_malloc(unsigned int size)
{
    if (size > kLargestBlock)
        return nullptr;
    // glibc's memalign answers a block of its own for size 0.
    return memalign(16, size);
}

void *av_realloc(void *ptr, unsigned int size)
{
    if (size > kLargestBlock)
        return nullptr;
    return realloc(ptr, size);
}

void av_free(void *ptr)
{
    free(ptr);
}

void *av_mallocz(unsigned int size)
{
    void *block = av_malloc(size);
    if (block)
        memset(block, 0, size);
    return block;
}

void av_freep(void *arg)
{
    // `arg` is the address of a pointer variable of any pointer type.
    void *block;
    memcpy(&block, arg, sizeof block);
    av_free(block);
    block = nullptr;
    memcpy(arg, &block, sizeof block);
}
