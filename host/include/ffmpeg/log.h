/* Diagnostics on standard error, filtered by level. */
#ifndef FFMPEG_LOG_H
#define FFMPEG_LOG_H

#include <stdarg.h>

struct AVOption;

/* Describes a context for av_log: every context handed to av_log begins with
 * a pointer to one of these, and item_name names the context in the prefix
 * "[item_name @ class address]". */
typedef struct AVCLASS {
    const char *class_name;
    const char *(*item_name)(void *ctx);
    const struct AVOption *option;
} AVClass;

#define AV_LOG_QUIET -1
#define AV_LOG_ERROR 0
#define AV_LOG_INFO 1
#define AV_LOG_DEBUG 2

/* Messages above this level are dropped; AV_LOG_INFO by default. */
extern int av_log_level;

#ifdef __GNUC__
void av_log(void *avcl, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
#else
void av_log(void *avcl, int level, const char *fmt, ...);
#endif
int av_log_get_level(void);
void av_log_set_level(int level);

#endif
