// The plug-in's probe uses its own extension matcher. A real host's
// executable links libavformat, which exports a match_ext of its own, and the
// dynamic linker finds that one first for every call a plug-in makes through
// the exported name. This test executable exports a match_ext that answers
// the opposite of the truth, and the plug-in's probe must not notice.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {
int impostor_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int match_ext(const char *filename, const char *extensions)
{
    ++impostor_calls;
    const char *dot = filename != nullptr ? strrchr(filename, '.') : nullptr;
    const bool truth = dot != nullptr && strcasecmp(dot + 1, extensions) == 0;
    return truth ? 0 : 1;
}

namespace {

TEST(PluginSymbolBinding, ProbeUsesThePluginsOwnMatcherWhateverTheHostExports)
{
    const std::string path = std::string(HOST_BIN_DIR) + "/libflacdec_plugin.plg";
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto *format = static_cast<AVInputFormat *>(dlsym(handle, "flac_stream_decore_format"));
    ASSERT_NE(format, nullptr);
    using Matcher = int (*)(const char *, const char *);
    auto plugins_match_ext = reinterpret_cast<Matcher>(dlsym(handle, "match_ext"));
    ASSERT_NE(plugins_match_ext, nullptr);
    ASSERT_NE(reinterpret_cast<void *>(plugins_match_ext), reinterpret_cast<void *>(&match_ext));

    // 2,048 bytes without the signature: only the extension can score.
    std::vector<uint8_t> bytes(2048, 0x42);
    const struct {
        const char *name;
        int score;
    } cases[] = {{"song.flac", 55}, {"song.FLAC", 55}, {"song.wav", 0}, {"song", 0}};
    impostor_calls = 0;
    for (const auto &c : cases) {
        AVProbeData probe{};
        probe.filename = c.name;
        probe.buf = bytes.data();
        probe.buf_size = static_cast<int>(bytes.size());
        EXPECT_EQ(format->read_probe(&probe), c.score) << c.name;
    }
    EXPECT_EQ(impostor_calls, 0) << "the probe reached the host's match_ext";

    // The plug-in still exports its matcher under the plain name.
    EXPECT_EQ(plugins_match_ext("a.FlAc", "mp3,flac"), 1);
    EXPECT_EQ(plugins_match_ext("a.wav", "flac"), 0);
    EXPECT_EQ(impostor_calls, 0);
    // The handle stays open: the plug-in may be registered in this process.
}

}  // namespace
