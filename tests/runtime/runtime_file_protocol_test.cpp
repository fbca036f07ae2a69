// The built-in "file" protocol on a temporary folder, through the buffered byte context.
#include <fcntl.h>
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

class FileProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file protocol is a built-in: registered as a host starts up.
        av_register_all();
        char templ[] = "/tmp/runtime_file_protocol_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }

    void TearDown() override
    {
        for (const std::string &path : created)
            unlink(path.c_str());
        rmdir(folder.c_str());
    }

    std::string path(const std::string &leaf)
    {
        created.push_back(folder + "/" + leaf);
        return created.back();
    }

    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> data(size);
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
        for (size_t done = 0; done < data.size(); done += 3333)
            put_buffer(&out, data.data() + done,
                       static_cast<int>(std::min<size_t>(3333, data.size() - done)));
        // url_fclose drops pending output; url_close_buf hands it over first.
        EXPECT_EQ(url_close_buf(&out), 0);
        EXPECT_EQ(url_fclose(&out), 0);
        EXPECT_EQ(contents(file), data);

        ByteIOContext in = {};
        ASSERT_EQ(url_fopen(&in, name.c_str(), URL_RDONLY), 0);
        ASSERT_NE(url_fileno(&in), nullptr);
        EXPECT_STREQ(url_fileno(&in)->filename, name.c_str());
        EXPECT_EQ(url_filesize(url_fileno(&in)), 100000);
        std::vector<uint8_t> back(data.size() + 10);
        EXPECT_EQ(get_buffer(&in, back.data(), static_cast<int>(back.size())), 100000);
        back.resize(data.size());
        EXPECT_EQ(back, data);
        EXPECT_EQ(url_fseek(&in, -1, SEEK_END), AVERROR(EINVAL));
        EXPECT_EQ(url_fseek(&in, 99999, SEEK_SET), 99999);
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
    // A prefix that is not all letters is part of a file name.
    EXPECT_EQ(url_fopen(&pb, "no-such-protocol:/nonexistent", URL_RDONLY), AVERROR(ENOENT));
    // Letters alone name a protocol, and there is none of that name.
    EXPECT_EQ(url_fopen(&pb, "nosuchprotocol:/nonexistent", URL_RDONLY), AVERROR(ENOENT));
    // Every failure to open reads as a missing file.
    EXPECT_EQ(url_fopen(&pb, folder.c_str(), URL_WRONLY), AVERROR(ENOENT));
    // The OS's seek answers pass through: -1 for a negative target.
    const std::string file = path("some.bin");
    ASSERT_EQ(url_fopen(&pb, file.c_str(), URL_WRONLY), 0);
    EXPECT_EQ(url_fclose(&pb), 0);
    ASSERT_EQ(url_fopen(&pb, file.c_str(), URL_RDONLY), 0);
    EXPECT_EQ(url_fseek(&pb, -5, SEEK_SET), -1);
    // An empty file measures -1, not 0.
    EXPECT_EQ(url_fsize(&pb), -1);
    EXPECT_EQ(url_filesize(url_fileno(&pb)), -1);
    EXPECT_EQ(url_fclose(&pb), 0);
}

TEST_F(FileProtocol, ReadingAWriteOnlyFileFails)
{
    ByteIOContext pb = {};
    ASSERT_EQ(url_fopen(&pb, path("write_only.bin").c_str(), URL_WRONLY), 0);
    unsigned char buf[4];
    EXPECT_EQ(url_read(url_fileno(&pb), buf, 4), AVERROR_IO);
    EXPECT_EQ(url_fclose(&pb), 0);
}

// "pipe:" is standard input (or output when writing): streamed, with no
// seeking or size, and closing leaves the descriptor alone.
TEST(PipeProtocol, IsStandardInputAndNotSeekable)
{
    av_register_all();
    URLContext *h = nullptr;
    ASSERT_EQ(url_open(&h, "pipe:", URL_RDONLY), 0);
    EXPECT_STREQ(h->prot->name, "pipe");
    EXPECT_EQ(h->is_streamed, 1);
    EXPECT_EQ(url_seek(h, 0, SEEK_SET), AVERROR(EPIPE));
    EXPECT_EQ(url_filesize(h), AVERROR(EPIPE));
    EXPECT_EQ(url_close(h), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1);

    ByteIOContext pb = {};
    ASSERT_EQ(url_fopen(&pb, "pipe:", URL_RDONLY), 0);
    EXPECT_EQ(pb.is_streamed, 1);
    EXPECT_EQ(url_fsize(&pb), AVERROR(EPIPE));
    EXPECT_EQ(url_fclose(&pb), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

}  // namespace
