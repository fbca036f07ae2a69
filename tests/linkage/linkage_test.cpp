// The built libraries as a host of this generation has them: the three
// runtime libraries under the real sonames, each exporting its own
// functions, and a plug-in that needs only those, libFLAC++, libFLAC and the
// C and C++ runtime, found beside it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf_dynamic.h"

namespace {

using elf_test::DynamicInfo;
using elf_test::read_dynamic_info;

std::string host_file(const std::string &name)
{
    return std::string(HOST_BIN_DIR) + "/" + name;
}

// A text shorter than the prefix compares as unequal, so "libc" does not start with "libc.so".
bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What one runtime library is held to. needed_runtime is compared as a list, so it has to follow
// the order of the file's DT_NEEDED entries; exports is compared as a set, where order is
// irrelevant.
struct RuntimeLibrary {
    const char *soname;
    std::vector<std::string> needed_runtime;  // of the three, the ones it needs
    std::set<std::string> exports;
};

// clang-format off
const RuntimeLibrary kRuntimeLibraries[] = {
    {"libavutil.so.49",
     {},
     {"av_malloc", "av_mallocz", "av_realloc", "av_free", "av_freep", "av_rescale", "av_rescale_q",
      "av_rescale_rnd", "av_log", "av_log_set_level", "av_log_get_level", "av_log_level"}},
    {"libavcodec.so.51",
     {"libavutil.so.49"},
     {"avcodec_init", "avcodec_register_all", "register_avcodec", "avcodec_find_decoder",
      "avcodec_find_decoder_by_name", "avcodec_alloc_context", "avcodec_alloc_frame", "avcodec_open",
      "avcodec_close", "avcodec_decode_audio", "avcodec_decode_audio2", "av_get_bits_per_sample",
      "first_avcodec", "av_first_parser"}},
    {"libavformat.so.51",
     {"libavcodec.so.51", "libavutil.so.49"},
     {"av_register_all", "av_register_input_format", "av_find_input_format", "av_probe_input_format",
      "first_iformat", "first_oformat", "first_protocol", "url_interrupt_cb", "match_ext",
      "av_alloc_format_context", "av_open_input_file", "av_open_input_stream", "av_find_stream_info",
      "av_read_frame", "av_read_packet", "av_seek_frame", "av_seek_frame_binary", "av_update_cur_dts",
      "av_find_default_stream_index", "av_close_input_file", "av_new_stream", "av_set_pts_info",
      "av_init_packet", "av_new_packet", "av_destruct_packet", "av_destruct_packet_nofree", "av_dup_packet",
      "av_get_packet", "register_protocol", "url_open", "url_read", "url_write", "url_seek", "url_close",
      "url_filesize", "url_fopen", "url_fclose", "url_fseek", "url_ftell", "url_fsize", "url_fileno",
      "url_feof", "url_ferror", "url_setbufsize", "url_fgetc", "get_buffer", "get_byte", "put_buffer",
      "url_open_buf", "url_close_buf"}},
};
// clang-format on

// Sanitizer runtimes come with sanitized builds.
bool is_sanitizer_runtime(const std::string &library)
{
    // Matches by prefix, so any version of the two runtimes passes, but in a sanitized build only.
    return FLACDEC_SANITIZED && (starts_with(library, "libasan.so") || starts_with(library, "libubsan.so"));
}

TEST(Linkage, RuntimeLibrariesCarryTheRealSonamesAndExportTheirOwnFunctions)
{
    for (const RuntimeLibrary &library : kRuntimeLibraries) {
        SCOPED_TRACE(library.soname);
        const DynamicInfo info = read_dynamic_info(host_file(library.soname));
        // A missing or unreadable file ends the test here, because read_dynamic_info reports it as
        // not valid; the libraries after it in the table then go unchecked.
        ASSERT_TRUE(info.valid);
        // Pointer size gives the expected class: 8 bytes make 64, 4 bytes on i386 make 32.
        EXPECT_EQ(info.bits, 8 * sizeof(void *)) << "built for this machine";
        EXPECT_EQ(info.soname, library.soname);
        // Equality in both directions: a function missing from the library fails, and so does an
        // extra global or weak symbol. Adding or removing an export means changing the table too.
        EXPECT_EQ(info.defined, library.exports);
        std::vector<std::string> runtime_needed;
        for (const std::string &needed : info.needed) {
            // Splits the dependencies: names with "libav" are collected for the comparison below,
            // and the others must be the C library, the maths library or a sanitizer runtime. A
            // dependency on libstdc++ therefore fails.
            if (starts_with(needed, "libav"))
                runtime_needed.push_back(needed);
            else
                EXPECT_TRUE(needed == "libc.so.6" || needed == "libm.so.6" || is_sanitizer_runtime(needed))
                    << needed;
        }
        EXPECT_EQ(runtime_needed, library.needed_runtime);
    }
}

TEST(Linkage, PluginNeedsOnlyTheHostsLibrariesAndFindsThemBesideItself)
{
    const DynamicInfo plugin = read_dynamic_info(host_file("libflacdec_plugin.plg"));
    ASSERT_TRUE(plugin.valid);
    EXPECT_EQ(plugin.bits, 8 * sizeof(void *)) << "built for this machine";
    // A set, so unlike in the test above the order of the plug-in's entries does not matter.
    std::set<std::string> host_libraries;
    for (const std::string &needed : plugin.needed) {
        if (starts_with(needed, "libav")) {
            host_libraries.insert(needed);
            continue;
        }
        // The FLAC libraries match by prefix, which leaves their soname version open; the C and
        // C++ runtime must match exactly.
        const bool allowed = starts_with(needed, "libFLAC++.so.") || starts_with(needed, "libFLAC.so.") ||
                             needed == "libstdc++.so.6" || needed == "libgcc_s.so.1" ||
                             needed == "libm.so.6" || needed == "libc.so.6" || is_sanitizer_runtime(needed);
        EXPECT_TRUE(allowed) << needed;
    }
    // The plug-in must name all three libraries directly; getting libavutil through libavcodec
    // would not be enough.
    EXPECT_EQ(host_libraries,
              (std::set<std::string>{"libavformat.so.51", "libavcodec.so.51", "libavutil.so.49"}));
    // The file holds this text literally. The dynamic linker replaces $ORIGIN with the directory
    // of the plug-in when it loads it.
    EXPECT_EQ(plugin.runpath, "$ORIGIN");
    // DT_RPATH would be searched ahead of LD_LIBRARY_PATH, DT_RUNPATH after it.
    EXPECT_FALSE(plugin.has_rpath);

    // Every FFmpeg function the plug-in imports is one the host's libraries export.
    std::set<std::string> host_exports;
    // Joins the table's lists instead of reading the libraries again; the first test is what ties
    // those lists to the built files.
    for (const RuntimeLibrary &library : kRuntimeLibraries)
        host_exports.insert(library.exports.begin(), library.exports.end());
    for (const std::string &symbol : plugin.undefined) {
        // Picks the host's functions by prefix, "av" covering both av_ and avcodec_ names. Imports
        // from elsewhere, such as memcpy, are passed over.
        if (starts_with(symbol, "av") || starts_with(symbol, "url_") || starts_with(symbol, "get_") ||
            starts_with(symbol, "put_") || starts_with(symbol, "register_")) {
            EXPECT_EQ(host_exports.count(symbol), 1u) << symbol;
        }
    }
    // The loop above would also pass with no imports at all; these two registration functions must
    // really be among them.
    EXPECT_TRUE(plugin.undefined.count("av_register_input_format"));
    EXPECT_TRUE(plugin.undefined.count("register_avcodec"));
}

}  // namespace
