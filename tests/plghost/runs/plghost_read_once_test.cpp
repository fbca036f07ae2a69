// plghost over inputs that can be read only once, which need a process: a
// FIFO fed by another (every command ends, with the path's verdict), a pipe
// and standard input checked like the file; and names that look like the
// runtime's or the session's URLs, which are files of those names, alone
// and beside other files at any -j.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::params_of;

// The exit code of `timeout` for a command it had to end.
constexpr int kTimedOut = 124;

std::vector<uint8_t> behind_id3v2_tag(uint32_t size, const std::vector<uint8_t> &flac)
{
    std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0};
    for (const int shift : {21, 14, 7, 0})
        bytes.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    bytes.resize(bytes.size() + size, 0);
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    return bytes;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A stream behind an ID3v2 tag (which only another open from the start
// reads), one that starts at a frame header and an empty one (whose probes
// go through every round): the runtime used to open each again by name.
TEST(PlghostReadOnce, EveryCommandOnAFifoEndsWithThePathsVerdict)
{
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 20000));
    const std::vector<uint8_t> frames(flac.begin() + static_cast<long>(test_fixtures::frames_offset(flac)),
                                      flac.end());
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"BehindAnId3v2Tag", behind_id3v2_tag(1000, flac)},
        {"FramesOnly", frames},
        {"Empty", {}},
    };
    ASSERT_EQ(mkfifo((folder + "/in.fifo").c_str(), 0644), 0);
    for (const auto &c : cases) {
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.bin", c.bytes));
        for (const std::string command : {"info", "test", "decode --format raw -o -"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const plghost_run::Result by_path = plghost_run::run(folder, command + " in.bin");
            // The feeder waits for plghost to open the FIFO.
            ASSERT_EQ(system(("cd " + quote(folder) + " && { timeout 60 cat in.bin > in.fifo & }").c_str()),
                      0);
            const plghost_run::Result fifo =
                plghost_run::run(folder, command + " in.fifo", "", "timeout 60 ");
            ASSERT_NE(fifo.exit_code, kTimedOut) << "plghost did not end";
            EXPECT_EQ(fifo.exit_code, by_path.exit_code) << fifo.err;
            EXPECT_EQ(replaced(fifo.err, "in.fifo", "in.bin"), by_path.err);
            if (command != "info") {  // which shows no file size for a FIFO
                EXPECT_EQ(replaced(fifo.out, "in.fifo", "in.bin"), by_path.out);
            }
        }
    }
}

// Streams no probe claims by their first bytes: behind an ID3v2 tag, small
// or large, and of 1,024 bytes or less.
TEST(PlghostReadOnce, APipeAndStandardInputAreCheckedLikeTheFile)
{
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 20000));
    const std::vector<uint8_t> tiny = test_fixtures::make_flac(params_of(1, 8, 8000, 64, 100));
    ASSERT_LE(tiny.size(), 1024u);
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"BehindAnId3v2Tag", behind_id3v2_tag(1000, flac)},
        {"BehindAnId3v2TagOf1MiB", behind_id3v2_tag(1 << 20, flac)},
        {"Tiny", tiny},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.bin", c.bytes));
        const plghost_run::Result by_path = plghost_run::run(folder, "test in.bin");
        EXPECT_EQ(by_path.exit_code, 0) << by_path.out << by_path.err;
        EXPECT_EQ(by_path.out, "in.bin: ok\n");
        for (const auto &through :
             {std::make_pair("cat in.bin | timeout 60 ", ""), std::make_pair("timeout 60 ", " < in.bin")}) {
            const plghost_run::Result piped =
                plghost_run::run(folder, std::string("test -") + through.second, "", through.first);
            EXPECT_EQ(piped.exit_code, 0) << piped.out << piped.err;
            EXPECT_EQ(piped.out, "-: ok\n");
            EXPECT_EQ(piped.err, "");
        }
    }
}

// Before, such a name reached another file's open descriptor or standard
// input, or could not be decoded as itself.
TEST(PlghostNames, ProtocolLikeNamesAreFilesAloneAndBesideOthers)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/long.flac",
                                          test_fixtures::make_flac(params_of(2, 16, 8000, 1024, 400000))));
    const std::vector<std::string> names = {"shared:1:x", "shared:0:x", "observed:0x1:x",
                                            "pipe:x",     "kept:x",     "file:x"};
    std::string listed;
    std::string absent;
    for (const std::string &name : names) {
        listed += " " + quote(name);
        absent += name + ": no such file\n";
    }
    const plghost_run::Result info = plghost_run::run(folder, "info pipe:x < long.flac");
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(info.err, "plghost: pipe:x: no such file\n");
    for (const int threads : {2, 16}) {
        SCOPED_TRACE("-j " + std::to_string(threads));
        const plghost_run::Result missing =
            plghost_run::run(folder, "test -j " + std::to_string(threads) + " long.flac" + listed);
        EXPECT_EQ(missing.exit_code, 1);
        EXPECT_EQ(missing.out, "long.flac: ok\n" + absent);
    }
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        const test_fixtures::FixtureParams params =
            params_of(1, 16, 8000 + 1000 * static_cast<unsigned>(i), 256, 3000);
        const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, static_cast<uint32_t>(i + 7));
        ASSERT_TRUE(
            test_fixtures::write_file(folder + "/" + names[i], test_fixtures::encode_flac(params, pcm)));
        expected.push_back(test_fixtures::expected_pcm_bytes(pcm, 16));
    }
    for (const int threads : {1, 2, 16}) {
        SCOPED_TRACE("-j " + std::to_string(threads));
        const std::string out = "out" + std::to_string(threads);
        const plghost_run::Result decoded =
            plghost_run::run(folder, "decode -j " + std::to_string(threads) + " --format raw -o " + out +
                                         "/ long.flac" + listed);
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_TRUE(test_fixtures::read_file(folder + "/" + out + "/" + names[i] + ".raw") == expected[i])
                << names[i] << " decodes as itself";
    }
}

}  // namespace
