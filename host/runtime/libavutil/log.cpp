// av_log: standard error, messages above av_log_level dropped. A message
// with a context starts with "[item_name @ class address]" when the previous
// message ended its line.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ffmpeg_api.h"

int av_log_level = AV_LOG_INFO;

namespace {

// Whether the last message ended its line. Threads log at once under the
// host's -j, so the flag and the write that follows it change together under
// this lock; a message also comes out whole rather than interleaved. (A
// pthread lock: the C libraries of this generation need no C++ runtime.)
pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
bool at_line_start = true;

}  // namespace

void av_log(void *avcl, int level, const char *fmt, ...)
{
    if (level > av_log_level)
        return;
    // Every context handed to av_log begins with its class pointer.
    const AVClass *avc = nullptr;
    if (avcl)
        memcpy(&avc, avcl, sizeof avc);
    pthread_mutex_lock(&log_lock);
    if (at_line_start && avc)
        fprintf(stderr, "[%s @ %p]", avc->item_name(avcl), static_cast<const void *>(avc));
    at_line_start = strchr(fmt, '\n') != nullptr;
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    pthread_mutex_unlock(&log_lock);
}

int av_log_get_level(void)
{
    return av_log_level;
}

void av_log_set_level(int level)
{
    av_log_level = level;
}
