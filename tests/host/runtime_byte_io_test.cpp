// The buffered byte context over the fault-injecting "mem:" protocol.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libavformat/avio.h"
#include "memory_protocol.h"

namespace {

using test_support::MemoryFile;

// Drives the buffered reader and writer against in-memory files whose content is a known function
// of the offset, so a read can be checked from the position alone. The MemoryByteContext fixture
// registers a file, opens it through url_fopen and keeps a shared handle to it, through which
// tests inject faults and read call counters while the context is open. Most tests then compare
// three things after a call: the returned value, url_ftell, and whether the protocol was reached.
// The last tests work without the fixture, on a failed open, a bare URLContext and a hand-built
// context.
uint8_t byte_at(size_t i) { return static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16)); }

// Folding in the higher offset bytes keeps the data from repeating every 256 bytes: offset 256
// holds 1, where the low byte alone would give 0 again. A read that is off by a whole block
// therefore shows up.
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
    // A failed ASSERT here leaves this function but not the calling test. Opening a second file
    // needs close() first, because file, name and pb are overwritten and the earlier name would
    // stay registered.
    void open(size_t size, int flags = URL_RDONLY)
    {
        file = std::make_shared<MemoryFile>();
        file->data = pattern(size);
        name = test_support::register_memory_file(file);
        ASSERT_EQ(url_fopen(&pb, name.c_str(), flags), 0);
    }

    // May run twice, once from a loop in the test and again from TearDown. The second pass finds
    // pb zeroed and skips url_fclose.
    void close()
    {
        if (pb.opaque)
            url_fclose(&pb);
        pb = {};
        test_support::unregister_memory_file(name);
    }

    void TearDown() override { close(); }

    // Reads `size` bytes and checks them against the file's bytes at the position before.
    void expect_read(int size, int expected_count)
    {
        // Taken before the read, which moves the position that the expected bytes are computed
        // from.
        const int64_t start = url_ftell(&pb);
        // At least one byte is allocated so that data() points at real storage for a zero or
        // negative size.
        std::vector<uint8_t> buf(static_cast<size_t>(size > 0 ? size : 1));
        ASSERT_EQ(get_buffer(&pb, buf.data(), size), expected_count) << "at " << start;
        for (int i = 0; i < expected_count; i++)
            ASSERT_EQ(buf[static_cast<size_t>(i)], byte_at(static_cast<size_t>(start + i))) << "byte " << start + i;
        EXPECT_EQ(url_ftell(&pb), start + expected_count);
    }

    // Shared with the registry, so counters and data can still be examined after the context has
    // been closed.
    std::shared_ptr<MemoryFile> file;
    std::string name;
    ByteIOContext pb = {};
};

// For a Read, whence and asks_protocol are placeholders that the test does not look at.
struct Step {
    enum { Read, Seek } kind;
    int64_t offset;  // Read: byte count
    int whence;
    int64_t expected;  // Read: bytes copied; Seek: the answer
    bool asks_protocol;
};

// 100,000 bytes, 32,768-byte buffer: seeks inside the window never reach the protocol.
const Step walk[] = {
    {Step::Read, 10, 0, 10, false},
    {Step::Seek, 5, SEEK_SET, 5, false},
    {Step::Read, 4, 0, 4, false},
    {Step::Seek, 0, SEEK_SET, 0, false},
    {Step::Seek, IO_BUFFER_SIZE, SEEK_SET, IO_BUFFER_SIZE, false},  // the window's end
    {Step::Seek, 40000, SEEK_SET, 40000, true},
    {Step::Read, 100, 0, 100, false},
    {Step::Seek, -50, SEEK_CUR, 40050, false},
    {Step::Seek, 1000, SEEK_CUR, 41050, false},
    {Step::Seek, 39999, SEEK_SET, 39999, true},  // one byte before the window
    {Step::Read, 1, 0, 1, false},
    {Step::Seek, -10, SEEK_END, 99990, true},
    {Step::Read, 100, 0, 10, false},
    {Step::Read, 100, 0, 0, false},
    {Step::Seek, 0, SEEK_CUR, 100000, false},
    {Step::Seek, 0, SEEK_SET, 0, true},
    {Step::Read, 50000, 0, 50000, false},  // larger than the buffer
    {Step::Read, 3, 0, 3, false},
};

TEST_F(MemoryByteContext, PositionFollowsReadsAndSeeks)
{
    // The steps depend on each other. The read at 40000 makes that offset the start of the window,
    // so going back 50 from 40100 stays inside it, while 39999 falls one byte before it and needs
    // the protocol.
    open(100000);
    for (size_t i = 0; i < sizeof walk / sizeof walk[0]; i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step &step = walk[i];
        // seek_calls keeps growing over the whole walk, so a step is judged by the difference.
        const int seeks_before = file->seek_calls;
        if (step.kind == Step::Read) {
            expect_read(static_cast<int>(step.offset), static_cast<int>(step.expected));
            continue;
        }
        EXPECT_EQ(url_fseek(&pb, step.offset, step.whence), step.expected);
        EXPECT_EQ(url_ftell(&pb), step.expected);
        EXPECT_EQ(file->seek_calls - seeks_before, step.asks_protocol ? 1 : 0);
        if (step.asks_protocol) {
            // The protocol gets an absolute offset even for a relative seek: -10 from the end of
            // 100000 bytes arrives as 99990.
            EXPECT_EQ(file->seek_targets.back(), step.expected);
        }
    }
}

TEST_F(MemoryByteContext, EndOfFileIsReportedAndClearedBySeek)
{
    open(20);
    // Asking for 30 of 20 bytes gives a short count, and the next read gives 0 rather than an
    // error code.
    expect_read(30, 20);
    EXPECT_TRUE(url_feof(&pb));
    expect_read(5, 0);
    EXPECT_EQ(url_fseek(&pb, 3, SEEK_SET), 3);
    EXPECT_FALSE(url_feof(&pb));
    expect_read(5, 5);
    // Reaching the end is kept apart from failure, so the error state is still 0.
    EXPECT_EQ(url_ferror(&pb), 0);
}

TEST_F(MemoryByteContext, RefusedProtocolSeekPassesThroughUnchanged)
{
    // Several values are tried so that a fixed error code returned by url_fseek in place of the
    // protocol's answer would be noticed.
    const int64_t answers[] = {-1, -2, AVERROR_IO};
    for (int64_t answer : answers) {
        SCOPED_TRACE("protocol answers " + std::to_string(answer));
        open(100000);
        // Fills the window from offset 0 before seeking is broken; the later reads and the seek to
        // 2 are served from it.
        expect_read(10, 10);
        file->fail_seeks = true;
        file->seek_answer = answer;
        EXPECT_EQ(url_fseek(&pb, 50000, SEEK_SET), answer);
        EXPECT_EQ(url_ftell(&pb), 10);
        // The targets are 50000, then 10 + 60000 = 60010, then 100000 - 5 = 99995. All lie beyond
        // the window, so the protocol has to be asked, and a refusal must leave the position at
        // 10.
        EXPECT_EQ(url_fseek(&pb, 60000, SEEK_CUR), answer);
        EXPECT_EQ(url_fseek(&pb, -5, SEEK_END), answer);
        EXPECT_EQ(url_ftell(&pb), 10);
        expect_read(5, 5);
        // Inside the window the protocol is not asked, so seeking still works.
        EXPECT_EQ(url_fseek(&pb, 2, SEEK_SET), 2);
        expect_read(3, 3);
        close();
    }
}

// unknown_size makes the protocol answer -1 when asked for the size, which leaves SEEK_END without
// a base.
struct BadSeek {
    const char *what;
    int64_t offset;
    int whence;
    bool unknown_size;
};

const BadSeek bad_seeks[] = {
    {"negative target", -1, SEEK_SET, false},
    {"before the start from here", -11, SEEK_CUR, false},
    {"before the start from the end", -1001, SEEK_END, false},
    {"end of unknown size", 0, SEEK_END, true},
    {"unknown whence", 0, 7, false},
};

TEST_F(MemoryByteContext, InvalidSeeksAreRefusedWithoutMoving)
{
    open(1000);
    // The rows count on position 10 and a size of 1000: -11 from here and -1001 from the end both
    // come to -1. A row that moved the position would spoil the ones after it.
    expect_read(10, 10);
    for (const BadSeek &bad : bad_seeks) {
        SCOPED_TRACE(bad.what);
        file->fake_size = bad.unknown_size;
        file->size_answer = -1;
        const int seeks_before = file->seek_calls;
        EXPECT_EQ(url_fseek(&pb, bad.offset, bad.whence), AVERROR(EINVAL));
        EXPECT_EQ(url_ftell(&pb), 10);
        // Refusal comes from the argument check, before any protocol seek.
        EXPECT_EQ(file->seek_calls, seeks_before);
    }
    file->fake_size = false;
    expect_read(2, 2);
}

TEST_F(MemoryByteContext, FileSizeComesFromTheProtocol)
{
    struct {
        // When fake is false the answer is ignored and the size is that of the real data, 4096.
        bool fake;
        int64_t answer;
        int64_t expected;
    } const cases[] = {{false, 0, 4096}, {true, 3000000000LL, 3000000000LL}, {true, -1, -1}};
    open(4096);
    for (const auto &tc : cases) {
        file->fake_size = tc.fake;
        file->size_answer = tc.answer;
        EXPECT_EQ(url_filesize(url_fileno(&pb)), tc.expected);
    }
    // SEEK_END works from the protocol's size, beyond 32 bits too.
    file->fake_size = true;
    // The value is above 2147483647, so a size or position squeezed into a signed 32-bit integer
    // would come out wrong.
    file->size_answer = 3000000000LL;
    EXPECT_EQ(url_fseek(&pb, -10, SEEK_END), 2999999990LL);
    EXPECT_EQ(url_ftell(&pb), 2999999990LL);
    EXPECT_EQ(file->seek_targets.back(), 2999999990LL);
}

TEST_F(MemoryByteContext, ShortProtocolReadsStillFillTheRequest)
{
    // The limits run from one byte per protocol read to one byte short of a full buffer, so a
    // refill takes more than one read.
    const int limits[] = {1, 7, 1000, IO_BUFFER_SIZE - 1};
    for (int limit : limits) {
        SCOPED_TRACE("max_read " + std::to_string(limit));
        open(100000);
        file->max_read = limit;
        expect_read(100, 100);
        expect_read(50000, 50000);  // crosses refills and goes past the buffer size
        // 100 + 50000 bytes are gone, so 49900 of the 60000 requested remain.
        expect_read(60000, 100000 - 50100);
        close();
    }
}

TEST_F(MemoryByteContext, ReadErrorIsNegativeOnlyWhenNothingWasCopied)
{
    open(1000);
    file->read_error_from = 100;
    expect_read(60, 60);
    // Bytes 60 to 99 are readable and the error starts at 100. The 40 bytes already copied are
    // reported first; the error appears on the next call, which copies nothing.
    expect_read(60, 40);
    const int64_t before = url_ftell(&pb);
    unsigned char buf[60];
    EXPECT_EQ(get_buffer(&pb, buf, 60), AVERROR_IO);
    EXPECT_EQ(url_ftell(&pb), before);
    EXPECT_EQ(url_ferror(&pb), AVERROR_IO);
    // A request for no bytes or a negative count answers 0 even while the error is still recorded.
    EXPECT_EQ(get_buffer(&pb, buf, 0), 0);
    EXPECT_EQ(get_buffer(&pb, buf, -3), 0);
}

TEST_F(MemoryByteContext, ReadErrorAtTheStart)
{
    open(1000);
    file->read_error_from = 0;
    unsigned char buf[16];
    EXPECT_EQ(get_buffer(&pb, buf, 16), AVERROR_IO);
    EXPECT_EQ(url_ftell(&pb), 0);
}

TEST_F(MemoryByteContext, CloseBufFlushesButLeavesTheFileOpen)
{
    open(1000);
    expect_read(10, 10);
    // The return value is that of the flush. The protocol stays open and the context keeps
    // working, unlike after url_fclose below, which clears opaque and buffer.
    EXPECT_EQ(url_close_buf(&pb), 0);
    EXPECT_EQ(file->close_calls, 0);
    ASSERT_NE(url_fileno(&pb), nullptr);
    expect_read(20, 20);
    EXPECT_EQ(url_fseek(&pb, 500, SEEK_SET), 500);
    expect_read(5, 5);
    EXPECT_EQ(url_fclose(&pb), 0);
    EXPECT_EQ(file->close_calls, 1);
    EXPECT_EQ(pb.opaque, nullptr);
    EXPECT_EQ(pb.buffer, nullptr);
}

TEST_F(MemoryByteContext, WritesLandWhereTheReaderStood)
{
    open(100, URL_RDWR);
    expect_read(10, 10);
    const unsigned char text[] = {'X', 'Y', 'Z'};
    // The write must go to offset 10, where the caller stands, although filling the buffer may
    // have read further ahead in the file.
    put_buffer(&pb, text, 3);
    EXPECT_EQ(url_ftell(&pb), 13);
    // Output is pending until flushed.
    EXPECT_EQ(file->data[10], byte_at(10));
    put_flush_packet(&pb);
    EXPECT_EQ(file->data[10], 'X');
    EXPECT_EQ(file->data[12], 'Z');
    EXPECT_EQ(file->data[13], byte_at(13));
    // Reads offsets 13 to 17, so the next write starts at 18.
    expect_read(5, 5);
    // Pending output is flushed by url_close_buf too.
    put_buffer(&pb, text, 2);
    EXPECT_EQ(url_close_buf(&pb), 0);
    EXPECT_EQ(file->data[18], 'X');
    EXPECT_EQ(file->data[19], 'Y');
}

TEST_F(MemoryByteContext, LongWritesPassThroughTheBuffer)
{
    open(0, URL_WRONLY);
    // 98427 bytes, written as 98 pieces of 1000 and a last one of 427. As 1000 does not divide the
    // buffer size, pieces straddle its end.
    const std::vector<uint8_t> data = pattern(3 * IO_BUFFER_SIZE + 123);
    for (size_t done = 0; done < data.size(); done += 1000)
        put_buffer(&pb, data.data() + done, static_cast<int>(std::min<size_t>(1000, data.size() - done)));
    // The position includes bytes that are still waiting in the buffer; url_fclose must write them
    // out before the data is compared.
    EXPECT_EQ(url_ftell(&pb), static_cast<int64_t>(data.size()));
    EXPECT_EQ(url_fclose(&pb), 0);
    EXPECT_EQ(file->data, data);
}

TEST(RuntimeByteIo, OpenFailureLeavesTheContextZeroed)
{
    ByteIOContext pb;
    // Filled with a non-zero byte so that the zeros found afterwards can only come from url_fopen.
    memset(&pb, 0xab, sizeof pb);
    EXPECT_EQ(url_fopen(&pb, "mem:no-such-file", URL_RDONLY), AVERROR(ENOENT));
    const ByteIOContext zero = {};
    EXPECT_EQ(memcmp(&pb, &zero, sizeof pb), 0);
}

TEST(RuntimeByteIo, UrlContextKeepsTheNameAsGiven)
{
    const std::string name = test_support::register_memory_file(pattern(10));
    URLContext *h = nullptr;
    ASSERT_EQ(url_open(&h, name.c_str(), URL_RDONLY), 0);
    EXPECT_STREQ(h->filename, name.c_str());
    EXPECT_EQ(h->prot, av_find_protocol("mem"));
    // The lookup accepts a whole file name as well as a bare protocol name, and finds the same
    // protocol for both.
    EXPECT_EQ(av_find_protocol(name.c_str()), av_find_protocol("mem"));
    unsigned char buf[16];
    // Ten bytes exist, so a request for 16 gives a short count.
    EXPECT_EQ(url_read(h, buf, 16), 10);
    EXPECT_EQ(url_close(h), 0);
    test_support::unregister_memory_file(name);
    EXPECT_EQ(av_find_protocol("no-such-protocol"), nullptr);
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
    // pos is the file offset of buf_end, not of buf_ptr. The position is pos minus the unread
    // bytes: 8 - 8 = 0 now, and 8 - 3 = 5 after five bytes are read.
    pb.pos = 8;
    EXPECT_EQ(get_buffer(&pb, buf, 5), 5);
    EXPECT_EQ(url_ftell(&pb), 5);
    EXPECT_EQ(url_fseek(&pb, 1, SEEK_SET), 1);
    // From offset 1 seven bytes are left, the values 2 to 8; with no protocol there is nothing to
    // refill from.
    EXPECT_EQ(get_buffer(&pb, buf, 16), 7);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[6], 8);
    EXPECT_EQ(get_buffer(&pb, buf, 16), 0);
    EXPECT_EQ(url_ftell(&pb), 8);
    // The buffer is a local array here, so closing must not try to free it.
    EXPECT_EQ(url_close_buf(&pb), 0);
}

}  // namespace
