// The buffered byte context over the fault-injecting "mem:" protocol.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "memory_protocol.h"

namespace {

using test_fixtures::MemoryFile;

// url_fopen's buffer, as in the real library (its kBufferSize is private).
constexpr int kBufferSize = 32768;

uint8_t byte_at(size_t i)
{
    return static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
}

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = byte_at(i);
    return data;
}

// One memory file opened through url_fopen; closed and unregistered at the end.
class MemoryByteContext : public ::testing::Test {
protected:
    void open(size_t size, int flags = URL_RDONLY, bool streamed = false)
    {
        file = std::make_shared<MemoryFile>();
        file->data = pattern(size);
        file->streamed = streamed;
        name = test_fixtures::register_memory_file(file);
        ASSERT_EQ(url_fopen(&pb, name.c_str(), flags), 0);
    }

    void close()
    {
        if (pb.opaque)
            url_fclose(&pb);
        pb = {};
        test_fixtures::unregister_memory_file(name);
    }

    void TearDown() override { close(); }

    // Reads `size` bytes and checks them against the file's bytes at the position before.
    void expect_read(int size, int expected_count)
    {
        const int64_t start = url_ftell(&pb);
        std::vector<uint8_t> buf(static_cast<size_t>(size > 0 ? size : 1));
        ASSERT_EQ(get_buffer(&pb, buf.data(), size), expected_count) << "at " << start;
        for (int i = 0; i < expected_count; i++)
            ASSERT_EQ(buf[static_cast<size_t>(i)], byte_at(static_cast<size_t>(start + i)))
                << "byte " << start + i;
        EXPECT_EQ(url_ftell(&pb), start + expected_count);
    }

    std::shared_ptr<MemoryFile> file;
    std::string name;
    ByteIOContext pb = {};
};

struct Step {
    enum { Read, Seek } kind;
    int64_t offset;  // Read: byte count
    int whence;
    int64_t expected;  // Read: bytes copied; Seek: the answer
    bool asks_protocol;
};

// 100,000 bytes, 32,768-byte buffer: seeks inside the buffered bytes never
// reach the protocol; one exactly at their end does.
const Step walk[] = {
    {Step::Read, 10, 0, 10, false},
    {Step::Seek, 5, SEEK_SET, 5, false},
    {Step::Read, 4, 0, 4, false},
    {Step::Seek, 0, SEEK_SET, 0, false},
    {Step::Seek, kBufferSize, SEEK_SET, kBufferSize, true},  // the window's end
    {Step::Seek, 40000, SEEK_SET, 40000, true},
    {Step::Read, 100, 0, 100, false},
    {Step::Seek, -50, SEEK_CUR, 40050, false},
    {Step::Seek, 1000, SEEK_CUR, 41050, false},
    {Step::Seek, 39999, SEEK_SET, 39999, true},  // one byte before the window
    {Step::Read, 1, 0, 1, false},
    {Step::Seek, 99990, SEEK_SET, 99990, true},
    {Step::Read, 100, 0, 10, false},
    {Step::Read, 100, 0, 0, false},
    {Step::Seek, 0, SEEK_CUR, 100000, false},
    {Step::Seek, 0, SEEK_SET, 0, true},
    {Step::Read, 50000, 0, 50000, false},  // larger than the buffer
    {Step::Read, 3, 0, 3, false},
};

TEST_F(MemoryByteContext, PositionFollowsReadsAndSeeks)
{
    open(100000);
    for (size_t i = 0; i < sizeof walk / sizeof walk[0]; i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step &step = walk[i];
        const int seeks_before = file->seek_calls;
        if (step.kind == Step::Read) {
            expect_read(static_cast<int>(step.offset), static_cast<int>(step.expected));
            continue;
        }
        EXPECT_EQ(url_fseek(&pb, step.offset, step.whence), step.expected);
        EXPECT_EQ(url_ftell(&pb), step.expected);
        EXPECT_EQ(file->seek_calls - seeks_before, step.asks_protocol ? 1 : 0);
        if (step.asks_protocol) {
            EXPECT_EQ(file->seek_targets.back(), step.expected);
        }
    }
}

TEST_F(MemoryByteContext, EndOfFileIsReportedAndClearedBySeek)
{
    open(20);
    expect_read(30, 20);
    EXPECT_TRUE(url_feof(&pb));
    expect_read(5, 0);
    EXPECT_EQ(url_fseek(&pb, 3, SEEK_SET), 3);
    EXPECT_FALSE(url_feof(&pb));
    expect_read(5, 5);
    EXPECT_EQ(url_ferror(&pb), 0);
}

TEST_F(MemoryByteContext, RefusedProtocolSeekPassesThroughAndSkipsTheBuffer)
{
    const int64_t answers[] = {-1, -2, AVERROR_IO};
    for (int64_t answer : answers) {
        SCOPED_TRACE("protocol answers " + std::to_string(answer));
        open(100000);
        expect_read(10, 10);
        file->fail_seeks = true;
        file->seek_answer = answer;
        EXPECT_EQ(url_fseek(&pb, 50000, SEEK_SET), answer);
        // The buffer is gone and the protocol never moved: reading goes on
        // after the bytes that were buffered.
        EXPECT_EQ(url_ftell(&pb), kBufferSize);
        EXPECT_EQ(url_fseek(&pb, 60000, SEEK_CUR), answer);
        EXPECT_EQ(url_ftell(&pb), kBufferSize);
        expect_read(5, 5);
        // Inside the new buffer the protocol is not asked, so seeking still works.
        EXPECT_EQ(url_fseek(&pb, kBufferSize + 2, SEEK_SET), kBufferSize + 2);
        expect_read(3, 3);
        close();
    }
}

struct StreamSeek {
    const char *what;
    int64_t target;
    int64_t answer;
    int64_t position;  // after the seek
};

// 90,000 bytes that cannot be sought, 100 of them read: a target less than
// 64 KiB past the buffered bytes is read up to, without the protocol; one
// past the end leaves the position there.
const StreamSeek kStreamSeeks[] = {
    {"back inside the buffer", 5, 5, 5},
    {"ahead of it", 60000, 60000, 60000},
    {"the end", 90000, 90000, 90000},
    {"past the end", 90001, AVERROR(EPIPE), 90000},
    {"at the reach's limit", kBufferSize + 65535, AVERROR(EPIPE), 90000},
};

TEST_F(MemoryByteContext, AStreamReadsUpToATargetAheadAndStopsAtItsEnd)
{
    for (const StreamSeek &seek : kStreamSeeks) {
        SCOPED_TRACE(seek.what);
        open(90000, URL_RDONLY, true);
        ASSERT_EQ(pb.is_streamed, 1);
        expect_read(100, 100);
        EXPECT_EQ(url_fseek(&pb, seek.target, SEEK_SET), seek.answer);
        // Checked before reading on: a position past the buffer's end never let a read return.
        ASSERT_EQ(url_ftell(&pb), seek.position);
        expect_read(10, static_cast<int>(std::min<int64_t>(10, 90000 - seek.position)));
        EXPECT_EQ(file->seek_calls, 0);
        close();
    }
}

struct BadWhence {
    const char *what;
    int64_t offset;
    int whence;
};

// Only SEEK_SET and SEEK_CUR are accepted, whatever the protocol could do.
const BadWhence kBadWhences[] = {
    {"SEEK_END", -10, SEEK_END},
    {"SEEK_END to the end", 0, SEEK_END},
    {"AVSEEK_SIZE", 0, AVSEEK_SIZE},
    {"unknown whence", 0, 7},
};

TEST_F(MemoryByteContext, OnlySetAndCurAreAcceptedAndNothingElseMoves)
{
    open(1000);
    expect_read(10, 10);
    for (const BadWhence &bad : kBadWhences) {
        SCOPED_TRACE(bad.what);
        const int seeks_before = file->seek_calls;
        EXPECT_EQ(url_fseek(&pb, bad.offset, bad.whence), AVERROR(EINVAL));
        EXPECT_EQ(url_fseek(&pb, bad.offset, bad.whence), -22);
        EXPECT_EQ(url_ftell(&pb), 10);
        EXPECT_EQ(file->seek_calls, seeks_before);
    }
    expect_read(2, 2);
}

TEST_F(MemoryByteContext, ANegativeTargetIsTheProtocolsToRefuse)
{
    open(1000);
    expect_read(10, 10);
    EXPECT_LT(url_fseek(&pb, -11, SEEK_CUR), 0);
    EXPECT_LT(url_fseek(&pb, -1, SEEK_SET), 0);
}

TEST_F(MemoryByteContext, EndOfFileStaysUntilASeekSucceeds)
{
    open(100000);
    ASSERT_EQ(url_fseek(&pb, 99990, SEEK_SET), 99990);
    expect_read(10, 10);
    // Reading exactly the last bytes does not set it; the next read does.
    EXPECT_FALSE(url_feof(&pb));
    expect_read(10, 0);
    EXPECT_TRUE(url_feof(&pb));
    // Neither a read nor a refused or a zero seek clears it.
    expect_read(10, 0);
    file->fail_seeks = true;
    EXPECT_LT(url_fseek(&pb, 10, SEEK_SET), 0);
    EXPECT_TRUE(url_feof(&pb));
    EXPECT_EQ(url_fseek(&pb, 0, SEEK_CUR), 100000);
    EXPECT_TRUE(url_feof(&pb));
    file->fail_seeks = false;
    EXPECT_EQ(url_fseek(&pb, 10, SEEK_SET), 10);
    EXPECT_FALSE(url_feof(&pb));
    expect_read(10, 10);
}

TEST_F(MemoryByteContext, FileSizeComesFromTheProtocol)
{
    struct {
        bool fake;
        int64_t answer;
        int64_t expected;
    } const cases[] = {{false, 0, 4096}, {true, 3000000000LL, 3000000000LL}, {true, -1, -1}};
    open(4096);
    expect_read(100, 100);
    for (const auto &tc : cases) {
        file->fake_size = tc.fake;
        file->size_answer = tc.answer;
        EXPECT_EQ(url_filesize(url_fileno(&pb)), tc.expected);
        EXPECT_EQ(url_fsize(&pb), tc.expected);
        EXPECT_EQ(file->position, 4096);
        expect_read(1, 1);
    }
}

TEST_F(MemoryByteContext, ShortProtocolReadsStillFillTheRequest)
{
    const int limits[] = {1, 7, 1000, kBufferSize - 1};
    for (int limit : limits) {
        SCOPED_TRACE("max_read " + std::to_string(limit));
        open(100000);
        file->max_read = limit;
        expect_read(100, 100);
        expect_read(50000, 50000);  // crosses refills and goes past the buffer size
        expect_read(60000, 100000 - 50100);
        close();
    }
}

TEST_F(MemoryByteContext, ReadErrorsGiveShortCountsAndStayInTheContext)
{
    open(1000);
    file->read_error_from = 100;
    expect_read(60, 60);
    expect_read(60, 40);
    const int64_t before = url_ftell(&pb);
    unsigned char buf[60];
    // Never a negative count: the error is the context's.
    EXPECT_EQ(get_buffer(&pb, buf, 60), 0);
    EXPECT_EQ(url_ftell(&pb), before);
    EXPECT_EQ(url_ferror(&pb), AVERROR_IO);
    EXPECT_EQ(get_buffer(&pb, buf, 0), 0);
    EXPECT_EQ(get_buffer(&pb, buf, -3), 0);
}

TEST_F(MemoryByteContext, ReadErrorAtTheStart)
{
    open(1000);
    file->read_error_from = 0;
    unsigned char buf[16];
    EXPECT_EQ(get_buffer(&pb, buf, 16), 0);
    EXPECT_EQ(url_ftell(&pb), 0);
    EXPECT_EQ(url_ferror(&pb), AVERROR_IO);
    EXPECT_EQ(get_byte(&pb), 0);
    EXPECT_EQ(url_fgetc(&pb), URL_EOF);
}

// On a reading context url_close_buf runs the write flush: the read-only
// handle refuses it, and the buffer pointer goes back to the buffer's start,
// so the data read next no longer matches the position reported.
TEST_F(MemoryByteContext, CloseBufOnAReaderFailsAndRewindsTheBufferNotThePosition)
{
    open(1000);
    expect_read(100, 100);
    EXPECT_EQ(url_close_buf(&pb), 0);
    EXPECT_EQ(url_ferror(&pb), AVERROR_IO);
    EXPECT_EQ(file->close_calls, 0);
    ASSERT_NE(url_fileno(&pb), nullptr);
    EXPECT_EQ(url_ftell(&pb), 100);
    unsigned char buf[4];
    ASSERT_EQ(get_buffer(&pb, buf, 4), 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(buf[i], byte_at(i));
    // Right after a seek outside the buffer it changes nothing.
    ASSERT_EQ(url_fseek(&pb, 0, SEEK_SET), 0);
    pb.error = 0;
    EXPECT_EQ(url_close_buf(&pb), 0);
    EXPECT_EQ(url_ferror(&pb), 0);
    expect_read(5, 5);
    EXPECT_EQ(url_fclose(&pb), 0);
    EXPECT_EQ(file->close_calls, 1);
    EXPECT_EQ(pb.opaque, nullptr);
    EXPECT_EQ(pb.buffer, nullptr);
}

// put_buffer on a reading context copies over the buffered file bytes, which
// later reads then return; the file itself is not written.
TEST_F(MemoryByteContext, WritesOnAReaderOverwriteTheBufferedBytes)
{
    open(100);
    expect_read(10, 10);
    const unsigned char text[] = {'X', 'Y', 'Z'};
    put_buffer(&pb, text, 3);
    EXPECT_EQ(url_ftell(&pb), 13);
    EXPECT_EQ(file->data[10], byte_at(10));
    ASSERT_EQ(url_fseek(&pb, 9, SEEK_SET), 9);
    unsigned char buf[5];
    ASSERT_EQ(get_buffer(&pb, buf, 5), 5);
    EXPECT_EQ(buf[0], byte_at(9));
    EXPECT_EQ(buf[1], 'X');
    EXPECT_EQ(buf[3], 'Z');
    EXPECT_EQ(buf[4], byte_at(13));
}

TEST_F(MemoryByteContext, LongWritesPassThroughTheBuffer)
{
    open(0, URL_WRONLY);
    const std::vector<uint8_t> data = pattern(3 * kBufferSize + 123);
    for (size_t done = 0; done < data.size(); done += 1000)
        put_buffer(&pb, data.data() + done, static_cast<int>(std::min<size_t>(1000, data.size() - done)));
    EXPECT_EQ(url_ftell(&pb), static_cast<int64_t>(data.size()));
    // url_fclose drops pending output: url_close_buf flushes it first.
    EXPECT_EQ(url_close_buf(&pb), 0);
    EXPECT_EQ(url_fclose(&pb), 0);
    EXPECT_EQ(file->data, data);
}

TEST(RuntimeByteIo, OpenFailureLeavesTheContextAsItWas)
{
    const char *names[] = {"mem:no-such-file", "nosuchprotocol:x"};
    for (const char *name : names) {
        ByteIOContext pb;
        memset(&pb, 0xab, sizeof pb);
        ByteIOContext before;
        memcpy(&before, &pb, sizeof pb);
        EXPECT_EQ(url_fopen(&pb, name, URL_RDONLY), AVERROR(ENOENT)) << name;
        EXPECT_EQ(url_fopen(&pb, name, URL_RDONLY), -2) << name;
        EXPECT_EQ(memcmp(&pb, &before, sizeof pb), 0) << name;
    }
}

TEST(RuntimeByteIo, UrlContextKeepsTheNameAsGiven)
{
    const std::string name = test_fixtures::register_memory_file(pattern(10));
    URLContext *h = nullptr;
    ASSERT_EQ(url_open(&h, name.c_str(), URL_RDONLY), 0);
    // Stored inline in the block, after the fixed fields (from offset 32 on
    // x86-64, 20 on i386; abi_layout_test checks those).
    EXPECT_STREQ(reinterpret_cast<const char *>(h) + offsetof(URLContext, filename), name.c_str());
    EXPECT_STREQ(h->filename, name.c_str());
    EXPECT_STREQ(h->prot->name, "mem");
    EXPECT_EQ(h->flags, URL_RDONLY);
    unsigned char buf[16];
    EXPECT_EQ(url_read(h, buf, 16), 10);
    EXPECT_EQ(url_write(h, buf, 4), AVERROR_IO);
    EXPECT_EQ(url_close(h), 0);
    test_fixtures::unregister_memory_file(name);
    h = reinterpret_cast<URLContext *>(1);
    EXPECT_EQ(url_open(&h, "no-such-protocol:x", URL_RDONLY), AVERROR(ENOENT));
    EXPECT_EQ(h, nullptr);
}

TEST(RuntimeByteIo, ContextWithoutProtocolReadsWhatIsBuffered)
{
    unsigned char window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ByteIOContext pb = {};
    EXPECT_EQ(url_fileno(&pb), nullptr);
    unsigned char buf[16];
    EXPECT_EQ(get_buffer(&pb, buf, 16), 0);
    EXPECT_EQ(url_ftell(&pb), 0);
    EXPECT_LT(url_fseek(&pb, 10, SEEK_SET), 0);
    EXPECT_EQ(url_fseek(&pb, 0, SEEK_END), AVERROR(EINVAL));

    pb.buffer = pb.buf_ptr = window;
    pb.buf_end = window + 8;
    pb.buffer_size = 8;
    pb.pos = 8;
    EXPECT_EQ(get_buffer(&pb, buf, 5), 5);
    EXPECT_EQ(url_ftell(&pb), 5);
    EXPECT_EQ(url_fseek(&pb, 1, SEEK_SET), 1);
    EXPECT_EQ(get_buffer(&pb, buf, 16), 7);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[6], 8);
    EXPECT_EQ(get_buffer(&pb, buf, 16), 0);
    EXPECT_EQ(url_ftell(&pb), 8);
    EXPECT_EQ(url_close_buf(&pb), 0);
}

}  // namespace
