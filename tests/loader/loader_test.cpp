// The loader over a folder where a good plug-in sits beside a library without
// plugin_open, one whose plugin_open refuses and a file that is no library at
// all.
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "plugin_loader.h"

namespace {

const uint32_t kFlacDecoreCodecId = 0xA0464C44u;

struct CloseCall {
    std::string path;
    int result;
};
std::vector<CloseCall> close_calls;
int (*plugin_close)(plugin_info_s *) = nullptr;

// Stands in for the plug-in's close function to see that the loader calls it.
int recording_close(plugin_info_s *info)
{
    const int result = plugin_close(info);
    close_calls.push_back({info->path, result});
    return result;
}

TEST(PluginLoader, LoadsTheGoodPluginReturnsEachBrokenOneAndClosesAtTheEnd)
{
    const std::string folder = BROKEN_PLUGIN_DIR;
    {
        PluginLoader loader;
        const PluginFolderLoad load = loader.load_folder(folder);
        EXPECT_TRUE(load.folder_read);
        EXPECT_EQ(load.opened, 1);

        // In byte order of the names; the good plug-in sorts between them.
        ASSERT_EQ(load.problems.size(), 3u);
        EXPECT_EQ(load.problems[0].path, folder + "/libfailing_entry_plugin.plg");
        EXPECT_EQ(load.problems[0].reason, "plugin_open answered -22");
        EXPECT_EQ(load.problems[1].path, folder + "/libno_entry_plugin.plg");
        EXPECT_EQ(load.problems[1].reason, "no plugin_open");
        EXPECT_EQ(load.problems[2].path, folder + "/libnot_a_library.plg");
        const std::string cannot_load = "cannot load: ";
        EXPECT_EQ(load.problems[2].reason.rfind(cannot_load, 0), 0u) << load.problems[2].reason;
        EXPECT_GT(load.problems[2].reason.size(), cannot_load.size()) << "the reason from dlerror follows";
        EXPECT_EQ(load.problems[2].reason.find(folder), std::string::npos)
            << "the path is not repeated in the reason: " << load.problems[2].reason;

        ASSERT_EQ(loader.plugins().size(), 1u) << "a refusing entry point is not an opened plug-in";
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

        // Loading the folder again runs no entry point twice: the records are
        // registered once per process. What cannot be loaded is reported again.
        const PluginFolderLoad again = loader.load_folder(folder);
        EXPECT_EQ(again.opened, 0);
        ASSERT_EQ(again.problems.size(), 2u);
        EXPECT_EQ(again.problems[0].path, folder + "/libno_entry_plugin.plg");
        EXPECT_EQ(again.problems[1].path, folder + "/libnot_a_library.plg");
        EXPECT_EQ(loader.plugins().size(), 1u);

        plugin_close = info->close;
        info->close = recording_close;
        EXPECT_TRUE(close_calls.empty()) << "nothing closes before the loader goes";
    }
    ASSERT_EQ(close_calls.size(), 1u);
    EXPECT_EQ(close_calls[0].path, folder + "/libflacdec_plugin.plg");
    EXPECT_EQ(close_calls[0].result, 0);
    EXPECT_NE(av_find_input_format("flac_decore"), nullptr) << "closing unregisters nothing";
}

// Loaders on several threads over one folder: the entry point runs once in
// all, and the registries do not get the records twice (a second link would
// make the list a loop).
TEST(PluginLoader, LoadersOnSeveralThreadsOpenEachLibraryOnce)
{
    const std::string folder = BROKEN_PLUGIN_DIR;
    std::vector<std::unique_ptr<PluginLoader>> loaders;
    std::vector<int> opened(8, 0);
    for (size_t i = 0; i < opened.size(); ++i)
        loaders.push_back(std::make_unique<PluginLoader>());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < opened.size(); ++i)
        threads.emplace_back([&, i] { opened[i] = loaders[i]->load_folder(folder).opened; });
    for (std::thread &thread : threads)
        thread.join();
    int total = 0;
    for (int count : opened)
        total += count;
    EXPECT_LE(total, 1) << "the other test may have opened it first in this process";
    size_t named_flac_decore = 0;
    size_t steps = 0;
    for (AVInputFormat *format = first_iformat; format && steps < 1000; format = format->next, ++steps)
        named_flac_decore += format->name && std::string(format->name) == "flac_decore";
    EXPECT_LT(steps, 1000u) << "the format list loops";
    EXPECT_EQ(named_flac_decore, 1u);
}

TEST(PluginLoader, MissingFolderIsAProblemAndLoadsNothing)
{
    PluginLoader loader;
    const PluginFolderLoad load = loader.load_folder("/nonexistent/plug-ins");
    EXPECT_FALSE(load.folder_read);
    EXPECT_EQ(load.opened, 0);
    EXPECT_TRUE(loader.plugins().empty());
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_EQ(load.problems[0].path, "/nonexistent/plug-ins");
    EXPECT_EQ(load.problems[0].reason, "cannot read plug-in folder: No such file or directory");
}

TEST(PluginLoader, ExecutableFolderIsTheFolderOfTheRunningBinary)
{
    const std::string folder = executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/');
    EXPECT_EQ(access((folder + "/loader_tests").c_str(), X_OK), 0) << folder;
}

}  // namespace
