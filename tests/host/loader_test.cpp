// The loader over a folder where a good plug-in sits beside a library without
// plugin_open and a file that is no library at all.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "plugin_loader.h"

namespace {

const uint32_t kFlacDecoreCodecId = 0xA0464C44u;

// Keeps a copy of the path, because the entries are checked after the loader that owns the
// plugin_info_s is gone.
struct CloseCall {
    std::string path;
    int result;
};
std::vector<CloseCall> close_calls;
// The plug-in's own close function, which recording_close calls through; it must be set before the
// recorder is installed.
int (*plugin_close)(plugin_info_s *) = nullptr;

// Stands in for the plug-in's close function to see that the loader calls it.
int recording_close(plugin_info_s *info)
{
    const int result = plugin_close(info);
    close_calls.push_back({info->path, result});
    return result;
}

std::string read_stream(FILE *stream)
{
    // C requires a repositioning call between writing a stream and reading it, and the text has to
    // be read from its start anyway.
    rewind(stream);
    std::string text;
    char chunk[512];
    size_t size;
    while ((size = fread(chunk, 1, sizeof(chunk), stream)) > 0)
        text.append(chunk, size);
    return text;
}

TEST(PluginLoader, LoadsTheGoodPluginReportsEachBrokenOneAndClosesAtTheEnd)
{
    const std::string folder = BROKEN_PLUGIN_DIR;
    FILE *diagnostics = tmpfile();
    ASSERT_NE(diagnostics, nullptr);
    {
        // Lives in an inner block so that its destructor, which closes the plug-in, runs before
        // the checks on close_calls.
        PluginLoader loader(diagnostics);
        // Only the good plug-in counts; the two broken files beside it neither add to the result
        // nor stop the load.
        EXPECT_EQ(loader.load_folder(folder), 1);

        ASSERT_EQ(loader.plugins().size(), 1u);
        plugin_info_s *info = loader.plugins()[0].get();
        EXPECT_EQ(std::string(info->path), folder + "/libflacdec_plugin.plg");
        EXPECT_NE(info->handle, nullptr);
        ASSERT_NE(info->close, nullptr) << "plugin_open stores its close function in the first field";

        const AVInputFormat *format = av_find_input_format("flac_decore");
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->long_name, "flac decore format");
        const AVCodec *codec = avcodec_find_decoder(static_cast<CodecID>(kFlacDecoreCodecId));
        ASSERT_NE(codec, nullptr);
        EXPECT_STREQ(codec->name, "flac");

        // Loading the folder again opens nothing twice: the records are
        // registered once per process.
        EXPECT_EQ(loader.load_folder(folder), 0);
        EXPECT_EQ(loader.plugins().size(), 1u);

        // The original has to be saved before the field is overwritten; the other way round,
        // recording_close would call itself without end.
        plugin_close = info->close;
        info->close = recording_close;
        EXPECT_TRUE(close_calls.empty()) << "nothing closes before the loader goes";
    }
    ASSERT_EQ(close_calls.size(), 1u);
    EXPECT_EQ(close_calls[0].path, folder + "/libflacdec_plugin.plg");
    EXPECT_EQ(close_calls[0].result, 0);
    EXPECT_NE(av_find_input_format("flac_decore"), nullptr) << "closing unregisters nothing";

    // Read before fclose, which deletes a tmpfile.
    const std::string text = read_stream(diagnostics);
    fclose(diagnostics);
    // Two loads of the folder: each broken file is reported each time, one line each.
    const std::string no_entry = "plghost: " + folder + "/libno_entry_plugin.plg: no plugin_open\n";
    const std::string not_library = "plghost: " + folder + "/libnot_a_library.plg: cannot load: ";
    size_t lines = 0;
    // The increment steps past the newline just found, otherwise find would return the same one
    // forever. Two broken files over two loads give the 4 lines expected.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 4u) << text;
    EXPECT_NE(text.find(no_entry), std::string::npos) << text;
    const size_t bad = text.find(not_library);
    ASSERT_NE(bad, std::string::npos) << text;
    const size_t end = text.find('\n', bad);
    // At least one character must stand between the prefix and the line's end; the wording itself
    // is left open because it depends on the system.
    EXPECT_GT(end, bad + not_library.size()) << "the reason from dlerror follows: " << text;
    // Sorted order: libflacdec_plugin, libno_entry_plugin, libnot_a_library.
    EXPECT_LT(text.find(no_entry), bad);
}

TEST(PluginLoader, MissingFolderIsReportedAndLoadsNothing)
{
    FILE *diagnostics = tmpfile();
    ASSERT_NE(diagnostics, nullptr);
    PluginLoader loader(diagnostics);
    // A folder that cannot be read answers -1, distinct from the 0 of a folder that offers nothing
    // new.
    EXPECT_EQ(loader.load_folder("/nonexistent/plug-ins"), -1);
    EXPECT_TRUE(loader.plugins().empty());
    const std::string text = read_stream(diagnostics);
    fclose(diagnostics);
    // rfind with position 0 can match only at the very start, which makes this a prefix test that
    // leaves the system's reason open.
    EXPECT_EQ(text.rfind("plghost: /nonexistent/plug-ins: cannot read plug-in folder: ", 0), 0u) << text;
}

TEST(PluginLoader, ExecutableFolderIsTheFolderOfTheRunningBinary)
{
    const std::string folder = executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/');
    // Ties the result to this test's own binary, which must be named host_tests and be executable
    // in that folder.
    EXPECT_EQ(access((folder + "/host_tests").c_str(), X_OK), 0) << folder;
}

}  // namespace
