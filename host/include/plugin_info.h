// The record a host hands to a plug-in's entry point. The plug-in stores its
// close function in the first field; the rest belongs to the host.
#ifndef HOST_PLUGIN_INFO_H
#define HOST_PLUGIN_INFO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct plugin_info_s {
    int (*close)(struct plugin_info_s *info);
    const char *path;  // the library file, for the host's own messages
    void *handle;      // the host's handle of the loaded library
} plugin_info_s;

// The entry point every plug-in exports.
typedef int (*plugin_open_fn)(plugin_info_s *info);

#ifdef __cplusplus
}
#endif

#endif
