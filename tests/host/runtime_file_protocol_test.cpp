// The built-in "file" protocol on a temporary folder, through the buffered byte context.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {

// Writes and reads real files in a fresh temporary folder through url_fopen and the buffered
// calls. The path helper hands out names and remembers them, and TearDown uses that list to empty
// the folder before removing it. Written data is checked with a standard stream first, so a
// mistake shared by the writer and reader cannot hide, and then read back through the protocol.
// The other tests check that system errors come back as negative errno values.
class FileProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/runtime_file_protocol_XXXXXX";
        // mkdtemp replaces the X characters in place, which is why templ is a writable array and
        // is copied to folder afterwards.
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }

    void TearDown() override
    {
        for (const std::string &path : created)
            unlink(path.c_str());
        // rmdir works just on an empty folder, so the files go first. Names that were never
        // created make unlink fail without effect.
        rmdir(folder.c_str());
    }

    std::string path(const std::string &leaf)
    {
        // Recorded before the file exists, so it is cleaned up even if the test stops halfway. The
        // result is a copy, because a later push_back may move the strings.
        created.push_back(folder + "/" + leaf);
        return created.back();
    }

    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> data(size);
        // The shift adds 1 after each 512 bytes, so blocks do not simply repeat.
        for (size_t i = 0; i < size; i++)
            data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        return data;
    }

    static std::vector<uint8_t> contents(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string folder;
    std::vector<std::string> created;
};

TEST_F(FileProtocol, WritesThenReadsBackUnderEveryNameForm)
{
    const std::vector<uint8_t> data = pattern(100000);
    struct {
        const char *leaf;
        bool with_prefix;
    } const names[] = {{"plain.bin", false}, {"prefixed.bin", true}, {"has:colon.bin", false}};
    for (const auto &n : names) {
        const std::string file = path(n.leaf);
        const std::string name = (n.with_prefix ? "file:" : "") + file;
        SCOPED_TRACE(name);

        ByteIOContext out = {};
        ASSERT_EQ(url_fopen(&out, name.c_str(), URL_WRONLY), 0);
        // 30 pieces of 3333 bytes and a last one of 10.
        for (size_t done = 0; done < data.size(); done += 3333)
            put_buffer(&out, data.data() + done, static_cast<int>(std::min<size_t>(3333, data.size() - done)));
        EXPECT_EQ(url_fclose(&out), 0);
        EXPECT_EQ(contents(file), data);

        ByteIOContext in = {};
        ASSERT_EQ(url_fopen(&in, name.c_str(), URL_RDONLY), 0);
        ASSERT_NE(url_fileno(&in), nullptr);
        EXPECT_STREQ(url_fileno(&in)->filename, name.c_str());
        EXPECT_EQ(url_filesize(url_fileno(&in)), 100000);
        // Ten bytes more than the file holds, so the read must stop at 100000 by itself.
        std::vector<uint8_t> back(data.size() + 10);
        EXPECT_EQ(get_buffer(&in, back.data(), static_cast<int>(back.size())), 100000);
        back.resize(data.size());
        EXPECT_EQ(back, data);
        EXPECT_EQ(url_fseek(&in, -1, SEEK_END), 99999);
        unsigned char last = 0;
        EXPECT_EQ(get_buffer(&in, &last, 1), 1);
        EXPECT_EQ(last, data.back());
        EXPECT_EQ(url_fseek(&in, 12345, SEEK_SET), 12345);
        unsigned char some[4];
        EXPECT_EQ(get_buffer(&in, some, 4), 4);
        EXPECT_EQ(some[0], data[12345]);
        EXPECT_EQ(some[3], data[12348]);
        EXPECT_EQ(url_fclose(&in), 0);
    }
}

TEST_F(FileProtocol, MissingFileAnswersErrno)
{
    ByteIOContext pb = {};
    EXPECT_EQ(url_fopen(&pb, path("missing.bin").c_str(), URL_RDONLY), AVERROR(ENOENT));
    EXPECT_EQ(url_fopen(&pb, ("file:" + path("missing2.bin")).c_str(), URL_RDONLY), AVERROR(ENOENT));
    // An unregistered prefix is part of a file name, not a protocol.
    EXPECT_EQ(url_fopen(&pb, "no-such-protocol:/nonexistent", URL_RDONLY), AVERROR(ENOENT));
    // The folder exists, so the answer differs from a missing file: a directory cannot be opened
    // for writing.
    EXPECT_EQ(url_fopen(&pb, folder.c_str(), URL_WRONLY), AVERROR(EISDIR));
}

TEST_F(FileProtocol, ReadingAWriteOnlyFileFails)
{
    ByteIOContext pb = {};
    ASSERT_EQ(url_fopen(&pb, path("write_only.bin").c_str(), URL_WRONLY), 0);
    unsigned char buf[4];
    // Opening succeeds; the failure comes from the system's read on a descriptor without read
    // access.
    EXPECT_EQ(get_buffer(&pb, buf, 4), AVERROR(EBADF));
    EXPECT_EQ(url_fclose(&pb), 0);
}

}  // namespace
