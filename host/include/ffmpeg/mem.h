/* The libraries' allocator. Sizes are 32-bit; blocks from any of these
 * functions are released with av_free. */
#ifndef FFMPEG_MEM_H
#define FFMPEG_MEM_H

/* A 16-byte aligned block; NULL when size exceeds INT_MAX - 16 or memory is
 * short. A size of 0 still gives a block. */
void *av_malloc(unsigned int size);
void *av_realloc(void *ptr, unsigned int size);
void av_free(void *ptr);
/* av_malloc, then the block zeroed. */
void *av_mallocz(unsigned int size);
/* `ptr` is the address of a pointer variable: frees its block and sets it to NULL. */
void av_freep(void *ptr);

#endif
