/*
 * Registers the plug-in through plugin_open, but only once standard output has been redirected.
 */
#include "in_process_plugin.h"

#include <stdio.h>

#include "flac_plugin.h"

void open_plugin_in_process()
{
    static plugin_info_s plugin_info;
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return;
    plugin_open(&plugin_info);
}
