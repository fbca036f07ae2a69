// flac_io over fault-injecting memory files: what each operation asks of the
// host and how it reports the host's answers through its 32-bit interface.
#include <limits.h>
#include <wchar.h>

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decoder_over_memory.h"
#include "flacIO.h"
#include "flac_decore.h"

namespace {

using test_fixtures::counting_bytes;
using test_fixtures::MemoryContext;

TEST(FlacIo, ConstructionRewindsFromPosition512)
{
    MemoryContext context(counting_bytes(100000));
    ASSERT_EQ(url_fseek(&context.pb, 512, SEEK_SET), 512);
    ASSERT_EQ(url_ftell(&context.pb), 512);

    flac_io io(&context.pb, 0);
    EXPECT_EQ(io.GetPosition(), 0);
    uint8_t first[4] = {};
    uint32_t read = 0;
    EXPECT_EQ(io.Read(first, 4, &read), 0);
    ASSERT_EQ(read, 4u);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4),
              std::vector<uint8_t>(context.file->data.begin(), context.file->data.begin() + 4));
}

struct SeekCase {
    const char *what;
    bool fail_seeks;
    int64_t host_answer;
    int32_t offset;
    int32_t expected;
    bool reaches_protocol;
};

using test_fixtures::operator<<;

class FlacIoSeek : public testing::TestWithParam<SeekCase> {};

// A host's url_fseek answers -1 from the OS, -22 for what it refuses, -32
// without a seek function: any negative answer is a failure.
TEST_P(FlacIoSeek, EveryNegativeAnswerIsAFailure)
{
    const SeekCase &c = GetParam();
    MemoryContext context(counting_bytes(200000));
    flac_io io(&context.pb, 0);
    context.file->fail_seeks = c.fail_seeks;
    context.file->seek_answer = c.host_answer;
    const int calls_before = context.file->seek_calls;

    EXPECT_EQ(io.Seek(c.offset, SEEK_SET), c.expected);
    EXPECT_EQ(context.file->seek_calls - calls_before, c.reaches_protocol ? 1 : 0);
    if (!c.fail_seeks && c.reaches_protocol) {
        EXPECT_EQ(io.GetPosition(), c.offset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FlacIoSeek,
    testing::Values(SeekCase{"accepted", false, 0, 150000, 0, true},
                    SeekCase{"host answers -1", true, -1, 150000, -1, true},
                    SeekCase{"host answers -2", true, -2, 150000, -1, true},
                    SeekCase{"host answers EINVAL", true, AVERROR(EINVAL), 150000, -1, true},
                    SeekCase{"host answers EPIPE", true, AVERROR(EPIPE), 150000, -1, true},
                    SeekCase{"host answers the most negative value", true, INT64_MIN, 150000, -1, true},
                    // A negative target is the protocol's to refuse (EINVAL here, -1 from lseek).
                    SeekCase{"negative offset", true, AVERROR(EINVAL), -1, -1, true}),
    test_fixtures::CaseName());

// A host's url_fseek takes SEEK_SET and SEEK_CUR only: SEEK_END becomes an
// absolute target from the size, and other origins are refused here.
TEST(FlacIo, SeekOrigins)
{
    const struct {
        const char *what;
        int64_t host_size;  // -2: the real size
        int64_t offset;
        uint32_t origin;
        int32_t result;
        int64_t position;  // after the seek, from 150,000
    } cases[] = {
        {"SEEK_SET", -2, 1000, SEEK_SET, 0, 1000},
        {"SEEK_CUR back", -2, -900, SEEK_CUR, 0, 149100},
        {"SEEK_CUR forward", -2, 25, SEEK_CUR, 0, 150025},
        {"SEEK_END", -2, -100, SEEK_END, 0, 199900},
        {"SEEK_END at the end", -2, 0, SEEK_END, 0, 200000},
        {"SEEK_END of an unknown size", -1, -100, SEEK_END, -1, 150000},
        {"SEEK_END overflowing", INT64_MAX, 1, SEEK_END, -1, 150000},
        {"AVSEEK_SIZE", -2, 0, AVSEEK_SIZE, -1, 150000},
        {"no such origin", -2, 0, 7, -1, 150000},
    };
    for (const auto &c : cases) {
        MemoryContext context(counting_bytes(200000));
        flac_io io(&context.pb, 0);
        ASSERT_EQ(io.Seek64(150000, SEEK_SET), 0);
        context.file->fake_size = c.host_size != -2;
        context.file->size_answer = c.host_size;
        EXPECT_EQ(io.Seek64(c.offset, c.origin), c.result) << c.what;
        EXPECT_EQ(io.GetPosition64(), c.position) << c.what;
        // The 32-bit form takes the same origins.
        ASSERT_EQ(io.Seek(150000, SEEK_SET), 0);
        EXPECT_EQ(io.Seek(static_cast<int32_t>(c.offset), c.origin), c.result) << c.what;
    }
}

TEST(FlacIo, SixtyFourBitSeeksReachTheHostWhole)
{
    const int64_t targets[] = {
        2147483647LL, 2147483648LL, 4294967295LL, 4294967296LL + 10, (int64_t(7) << 32) + 500000, 0};
    MemoryContext context(counting_bytes(100));
    flac_io io(&context.pb, 0);
    for (int64_t target : targets) {
        EXPECT_EQ(io.Seek64(target, SEEK_SET), 0) << target;
        ASSERT_FALSE(context.file->seek_targets.empty());
        EXPECT_EQ(context.file->seek_targets.back(), target);
        EXPECT_EQ(io.GetPosition64(), target);
    }
    // The 32-bit form widens its offset with its sign: a negative one is refused.
    EXPECT_EQ(io.Seek(INT32_MIN, SEEK_SET), -1);
}

TEST(FlacIo, SizeKeepsTheLow32BitsAsSignedAndAll64InTheWideForm)
{
    const struct {
        int64_t host_size;
        int32_t expected;
    } cases[] = {
        {1000, 1000},
        {0, 0},
        {2147483647, 2147483647},
        {2147483648LL, INT32_MIN},
        {3000000000LL, -1294967296},
        {4294967296LL + 5, 5},
        {-1, -1},
        {AVERROR(ENOSYS), AVERROR(ENOSYS)},
    };
    MemoryContext context(counting_bytes(10));
    flac_io io(&context.pb, 0);
    context.file->fake_size = true;
    for (const auto &c : cases) {
        context.file->size_answer = c.host_size;
        EXPECT_EQ(io.GetSize(), c.expected) << "host size " << c.host_size;
        EXPECT_EQ(io.GetSize64(), c.host_size);
    }
}

TEST(FlacIo, PositionKeepsTheLow32BitsAsSignedAndAll64InTheWideForm)
{
    const struct {
        int64_t host_position;
        int32_t expected;
    } cases[] = {
        {1000, 1000},
        {2147483648LL, INT32_MIN},
        {4294967295LL, -1},
        {4294967296LL + 12, 12},
    };
    MemoryContext context(counting_bytes(10));
    flac_io io(&context.pb, 0);
    for (const auto &c : cases) {
        context.place_at(c.host_position);
        EXPECT_EQ(io.GetPosition(), c.expected) << "host position " << c.host_position;
        EXPECT_EQ(io.GetPosition64(), c.host_position);
    }
}

// is_feof compares the 32-bit cuts as signed numbers; is_feof64, which the
// decoder's if_feof and callbacks use, compares the host's 64-bit answers and
// never takes an unknown size for the end.
TEST(FlacIo, EndOfInputTests)
{
    const struct {
        int64_t host_position;
        int64_t host_size;
        int32_t is_feof;
        int32_t is_feof64;
    } cases[] = {
        {100, 100, 1, 1},
        {99, 100, 0, 0},
        {101, 100, 1, 1},
        {0, 0, 1, 1},
        {4294967295LL, 100, 0, 1},  // position -1 at 32 bits
        {100, -1, 1, 0},            // size unknown
        {0, -1, 1, 0},
        {4294967295LL, -1, 1, 0},  // -1 and -1 at 32 bits
        {4294967291LL, -1, 0, 0},  // -5 and -1 at 32 bits
        {0, 3000000000LL, 1, 0},   // size -1,294,967,296 at 32 bits
        {2999999999LL, 3000000000LL, 0, 0},
        {3000000000LL, 3000000000LL, 1, 1},
        {4294967306LL, 5000000000LL, 0, 0},  // 10 against 705,032,704 at 32 bits
        {5000000000LL, 5000000000LL, 1, 1},
        {5000000001LL, 5000000000LL, 1, 1},
    };
    test_fixtures::DecoderOverMemory over(counting_bytes(10));
    over.context.file->fake_size = true;
    for (const auto &c : cases) {
        over.context.place_at(c.host_position);
        over.context.file->size_answer = c.host_size;
        EXPECT_EQ(over.io.is_feof(), c.is_feof) << c.host_position << " / " << c.host_size;
        EXPECT_EQ(over.io.is_feof64(), c.is_feof64) << c.host_position << " / " << c.host_size;
        EXPECT_EQ(over.decoder.if_feof(), c.is_feof64 != 0) << c.host_position << " / " << c.host_size;
    }
}

// An input of unknown size (a pipe) ends where a read delivers nothing, not
// where a read fails.
TEST(FlacIo, UnknownSizeEndsWhereAReadDeliversNothing)
{
    for (const bool read_error : {false, true}) {
        SCOPED_TRACE(read_error ? "read error" : "clean end");
        MemoryContext context(counting_bytes(100));
        flac_io io(&context.pb, 0);
        context.file->fake_size = true;
        context.file->size_answer = -1;
        if (read_error)
            context.file->read_error_from = 60;
        std::vector<uint8_t> buffer(100);
        uint32_t read = 0;
        io.Read(buffer.data(), 50, &read);
        EXPECT_EQ(read, 50u);
        EXPECT_EQ(io.is_feof64(), 0);
        io.Read(buffer.data(), 100, &read);
        EXPECT_EQ(read, read_error ? 10u : 50u);
        io.Read(buffer.data(), 100, &read);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(io.is_feof64(), read_error ? 0 : 1);
        EXPECT_EQ(io.GetError() != 0, read_error);
        // The 32-bit test takes any unknown size for the end.
        EXPECT_EQ(io.is_feof(), 1);
    }
}

TEST(FlacIo, EndOfInputFollowsReads)
{
    MemoryContext context(counting_bytes(100));
    flac_io io(&context.pb, 0);
    std::vector<uint8_t> buffer(100);
    uint32_t read = 0;
    io.Read(buffer.data(), 99, &read);
    EXPECT_EQ(io.is_feof(), 0);
    io.Read(buffer.data(), 1, &read);
    EXPECT_EQ(io.is_feof(), 1);
}

struct ReadCase {
    const char *what;
    int32_t direct;
    size_t size;
    int max_read;  // per protocol read
    int64_t read_error_from;
    int64_t start;
    uint32_t count;
    uint32_t expected;
};

class FlacIoRead : public testing::TestWithParam<ReadCase> {};

TEST_P(FlacIoRead, ReportsWhatArrived)
{
    const ReadCase &c = GetParam();
    MemoryContext context(counting_bytes(c.size));
    flac_io io(&context.pb, c.direct);
    context.file->max_read = c.max_read;
    context.file->read_error_from = c.read_error_from;
    // Moves the protocol too, since nothing is buffered yet.
    if (c.start > 0) {
        ASSERT_EQ(url_fseek(&context.pb, c.start, SEEK_SET), c.start);
    }

    std::vector<uint8_t> buffer(c.size + 16, 0xEE);
    uint32_t read = 12345;
    EXPECT_EQ(io.Read(buffer.data(), c.count, &read), 0);
    ASSERT_EQ(read, c.expected);
    for (uint32_t i = 0; i < read; ++i) {
        ASSERT_EQ(buffer[i], context.file->data[static_cast<size_t>(c.start) + i]) << "byte " << i;
    }
    EXPECT_EQ(buffer[read], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlacIoRead,
    testing::Values(ReadCase{"buffered_whole", 0, 1000, 0, -1, 0, 1000, 1000},
                    // get_buffer keeps asking the protocol until the count is met.
                    ReadCase{"buffered_short_protocol_reads", 0, 1000, 7, -1, 0, 500, 500},
                    ReadCase{"buffered_past_end", 0, 140, 0, -1, 100, 100, 40},
                    ReadCase{"buffered_at_end", 0, 140, 0, -1, 140, 100, 0},
                    ReadCase{"buffered_io_error", 0, 1000, 0, 0, 0, 100, 0},
                    ReadCase{"buffered_count_beyond_int", 0, 100, 0, -1, 0, 0x80000005u, 100},
                    ReadCase{"direct_short_read", 1, 1000, 7, -1, 0, 500, 7},
                    ReadCase{"direct_past_end", 1, 140, 0, -1, 100, 100, 40},
                    ReadCase{"direct_at_end", 1, 140, 0, -1, 140, 100, 0},
                    // url_read answers AVERROR_IO: reported as nothing, not as a huge count.
                    ReadCase{"direct_io_error", 1, 1000, 0, 0, 0, 100, 0},
                    ReadCase{"direct_count_beyond_int", 1, 100, 0, -1, 0, 0xFFFFFFFFu, 100}),
    test_fixtures::CaseName());

TEST(FlacIo, DirectReadsBypassTheByteContext)
{
    MemoryContext context(counting_bytes(1000));
    flac_io io(&context.pb, 1);
    std::vector<uint8_t> buffer(100);
    uint32_t read = 0;
    io.Read(buffer.data(), 100, &read);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(io.GetPosition(), 0);
    EXPECT_EQ(context.file->position, 100);
}

TEST(FlacIo, WithoutProtocolContext)
{
    ByteIOContext bare{};
    flac_io io(&bare, 1);
    EXPECT_EQ(io.GetSize(), -1);
    uint8_t buffer[16];
    uint32_t read = 99;
    EXPECT_EQ(io.Read(buffer, sizeof buffer, &read), 0);
    EXPECT_EQ(read, 0u);
    wchar_t name[8] = {L'x', L'x'};
    EXPECT_EQ(io.GetName(name, 8), 0);
    EXPECT_EQ(name[0], L'\0');
    EXPECT_EQ(io.is_feof(), 1);
}

// The byte source is read-only: on a host's reading context put_buffer
// would overwrite buffered file data, and hosts built without muxers lack
// the write calls altogether.
TEST(FlacIo, WriteIsRefusedAndTouchesNothing)
{
    MemoryContext context(counting_bytes(100));
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        flac_io io(&context.pb, 0);
        uint8_t first = 0;
        uint32_t read = 0;
        io.Read(&first, 1, &read);
        uint32_t written = 99;
        EXPECT_EQ(io.Write(bytes, 10, &written), -1);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(io.GetPosition(), 1);
        EXPECT_EQ(io.Write(bytes, 10, nullptr), -1);
    }
    EXPECT_EQ(context.file->data, counting_bytes(100));
    uint8_t next = 0;
    EXPECT_EQ(get_buffer(&context.pb, &next, 1), 1);
    EXPECT_EQ(next, counting_bytes(100)[1]);
}

TEST(FlacIo, UnsupportedOperationsTouchNothing)
{
    MemoryContext context(counting_bytes(100));
    flac_io io(&context.pb, 0);
    const test_fixtures::MemoryFile before = *context.file;
    EXPECT_EQ(io.Create(L"other"), -1);
    EXPECT_EQ(io.Delete(), -1);
    EXPECT_EQ(io.SetEOF(), -1);
    EXPECT_EQ(context.file->read_calls, before.read_calls);
    EXPECT_EQ(context.file->seek_calls, before.seek_calls);
    EXPECT_EQ(context.file->close_calls, before.close_calls);
    EXPECT_EQ(context.file->data, before.data);
    EXPECT_EQ(io.GetPosition(), 0);
}

TEST(FlacIo, GetNameConvertsTheProtocolName)
{
    MemoryContext context(counting_bytes(10));
    flac_io io(&context.pb, 0);
    const std::string &name = context.name;
    std::vector<wchar_t> dest(name.size() + 4, L'#');
    EXPECT_EQ(io.GetName(dest.data()), 0);
    for (size_t i = 0; i < name.size(); ++i)
        EXPECT_EQ(dest[i], static_cast<wchar_t>(name[i]));
    EXPECT_EQ(dest[name.size()], L'\0');
    EXPECT_EQ(dest[name.size() + 1], L'#');

    // A capacity that cannot hold the NUL gives the empty name, never an overrun.
    std::vector<wchar_t> small(name.size() + 1, L'#');
    EXPECT_EQ(io.GetName(small.data(), name.size()), 0);
    EXPECT_EQ(small[0], L'\0');
    EXPECT_EQ(small[1], L'#');
    EXPECT_EQ(io.GetName(small.data(), name.size() + 1), 0);
    EXPECT_EQ(small[name.size()], L'\0');
    EXPECT_EQ(small[0], static_cast<wchar_t>(name[0]));
}

TEST(FlacIo, OpenAndCloseGoThroughTheHost)
{
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = counting_bytes(50);
    const std::string name = test_fixtures::register_memory_file(file);
    ByteIOContext pb{};
    {
        flac_io io(&pb, 0);
        const std::wstring wide(name.begin(), name.end());
        EXPECT_EQ(io.Open(wide.c_str()), 0);
        EXPECT_EQ(file->open_calls, 1);
        EXPECT_EQ(io.GetSize(), 50);
        EXPECT_EQ(io.Close(), 0);
        EXPECT_EQ(file->close_calls, 1);
        // The host's failure is not the adapter's: still 0.
        EXPECT_EQ(io.Open(L"mem:no-such-file"), 0);
        EXPECT_EQ(url_fileno(&pb), nullptr);
    }
    test_fixtures::unregister_memory_file(name);
}

TEST(FlacIo, OpenRefusesNamesItCannotConvert)
{
    ByteIOContext pb{};
    flac_io io(&pb, 0);
    const std::wstring too_long(5000, L'a');
    EXPECT_EQ(io.Open(too_long.c_str()), -1);
    // In the C locale a character beyond ASCII has no multibyte form.
    const wchar_t unconvertible[] = {L'm', static_cast<wchar_t>(0x20AC), L'\0'};
    EXPECT_EQ(io.Open(unconvertible), -1);
    EXPECT_EQ(url_fileno(&pb), nullptr);
}

// Destruction leaves the byte context as it found it: open, with its
// buffer, position and error state, so the host reads on or closes it.
TEST(FlacIo, DestructionLeavesTheByteContextAlone)
{
    MemoryContext context(counting_bytes(100000));
    flac_io *io = new flac_io(&context.pb, 0);
    std::vector<uint8_t> buffer(100);
    uint32_t read = 0;
    io->Read(buffer.data(), 100, &read);
    ASSERT_EQ(read, 100u);
    const ByteIOContext before = context.pb;
    delete io;
    EXPECT_EQ(context.file->close_calls, 0);
    EXPECT_EQ(context.pb.buffer, before.buffer);
    EXPECT_EQ(context.pb.buf_ptr, before.buf_ptr);
    EXPECT_EQ(context.pb.buf_end, before.buf_end);
    EXPECT_EQ(context.pb.pos, before.pos);
    EXPECT_EQ(context.pb.error, 0);
    EXPECT_EQ(url_ftell(&context.pb), 100);
    uint8_t byte = 0;
    EXPECT_EQ(get_buffer(&context.pb, &byte, 1), 1);
    EXPECT_EQ(byte, context.file->data[100]);
}

}  // namespace
