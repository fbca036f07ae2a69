// Input-format registry, probing, opening and closing files, streams and packets.
#include <limits.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libavformat/avformat.h"
#include "memory_protocol.h"

namespace {

// Three probes that read their scores from bytes 7, 8 and 9 after this marker.
const char score_marker[] = "RTSCORE";
// Leaves out the string's closing zero, so the marker is 7 bytes long and the scores sit at
// indexes 7, 8 and 9.
const size_t score_marker_size = sizeof score_marker - 1;

// A probe callback carries no user data, so the index of its score byte is a template argument and
// three separate functions result.
template <int Which>
int scored_probe(AVProbeData *pd)
{
    // The length is checked first, as the comparison and the score bytes need 10 readable bytes.
    if (pd->buf_size < static_cast<int>(score_marker_size) + 3 ||
        memcmp(pd->buf, score_marker, score_marker_size) != 0)
        return 0;
    return pd->buf[score_marker_size + Which];
}

// Callbacks left out stay null, as does any field not set here, including a seek callback.
AVInputFormat input_format(const char *name, int priv_data_size, int (*read_probe)(AVProbeData *),
                           int (*read_header)(AVFormatContext *, AVFormatParameters *) = nullptr,
                           int (*read_packet)(AVFormatContext *, AVPacket *) = nullptr,
                           int (*read_close)(AVFormatContext *) = nullptr)
{
    AVInputFormat format = {};
    format.name = name;
    format.long_name = name;
    format.priv_data_size = priv_data_size;
    format.read_probe = read_probe;
    format.read_header = read_header;
    format.read_packet = read_packet;
    format.read_close = read_close;
    return format;
}

// Static objects, because the registry returns pointers to them and keeps them from one test to
// the next.
AVInputFormat probe_a = input_format("runtime_test_probe_a", 0, scored_probe<0>);
AVInputFormat probe_b = input_format("runtime_test_probe_b", 0, scored_probe<1>);
AVInputFormat probe_c = input_format("runtime_test_probe_c", 0, scored_probe<2>);

// A format that claims files starting with its marker and records what the runtime handed it.
const char recorder_marker[] = "RTRECORD";
const int recorder_priv_size = 40;

// Defaults such as -1 are values that a real call would not leave, so a callback that never ran
// can be told from one that saw 0.
struct Recorder {
    int probe_calls = 0;
    std::string probe_filename;
    std::vector<uint8_t> probe_bytes;  // buf_size bytes plus the 32 bytes of padding
    int probe_buf_size = -1;

    // What recorder_read_header returns, set by a test before it opens the file.
    int header_result = 0;
    int64_t header_position = -1;
    std::vector<uint8_t> header_first_bytes;
    bool header_priv_zeroed = false;

    int packet_result = 0;
    int close_calls = 0;
    bool close_saw_open_file = false;
    unsigned close_saw_streams = 0;
};

// Global because the callbacks have no other way to reach the test. SetUp resets it, and so do
// loops that open several files.
Recorder recorder;

int recorder_probe(AVProbeData *pd)
{
    const int marker_size = static_cast<int>(sizeof recorder_marker - 1);
    if (pd->buf_size < marker_size || memcmp(pd->buf, recorder_marker, marker_size) != 0)
        return 0;
    // Reached after the marker matched, so this counts claimed files rather than all calls of the
    // probe.
    recorder.probe_calls++;
    // A std::string must not be built from a null pointer.
    recorder.probe_filename = pd->filename ? pd->filename : "";
    recorder.probe_buf_size = pd->buf_size;
    // Copies 32 bytes past buf_size. The caller has to supply that padding, and the test checks
    // that it is zero.
    recorder.probe_bytes.assign(pd->buf, pd->buf + pd->buf_size + 32);
    return AVPROBE_SCORE_MAX;
}

int recorder_read_header(AVFormatContext *s, AVFormatParameters *)
{
    // Must come before get_buffer, which moves the position.
    recorder.header_position = url_ftell(&s->pb);
    recorder.header_first_bytes.resize(16);
    const int count = get_buffer(&s->pb, recorder.header_first_bytes.data(), 16);
    // A short read keeps the bytes it got; an error leaves the vector empty.
    recorder.header_first_bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    const std::vector<uint8_t> zeros(recorder_priv_size, 0);
    recorder.header_priv_zeroed = s->priv_data && memcmp(s->priv_data, zeros.data(), zeros.size()) == 0;
    // Streams and per-stream data that a failed header must not leak.
    for (int i = 0; i < 2; i++) {
        AVStream *st = av_new_stream(s, i);
        if (!st)
            return AVERROR_NOMEM;
        // The format does not free this; closing the file or failing to open it has to.
        st->priv_data = av_malloc(10);
    }
    // The result is returned after the streams exist, so a negative one leaves the runtime with
    // two streams to release.
    return recorder.header_result;
}

int recorder_read_packet(AVFormatContext *, AVPacket *pkt)
{
    if (av_new_packet(pkt, 100) < 0)
        return AVERROR_IO;
    memset(pkt->data, 0x5a, 100);
    // With a negative result the packet already owns 100 bytes, which av_read_frame must release
    // for the caller.
    return recorder.packet_result;
}

int recorder_read_close(AVFormatContext *s)
{
    recorder.close_calls++;
    // Notes whether the file and the streams are still present, since a format's close may use
    // both.
    recorder.close_saw_open_file = url_fileno(&s->pb) != nullptr;
    recorder.close_saw_streams = s->nb_streams;
    return 0;
}

AVInputFormat recorder_format = input_format("runtime_test_recorder", recorder_priv_size, recorder_probe,
                                             recorder_read_header, recorder_read_packet, recorder_read_close);

void register_test_formats()
{
    // Registering a record again is harmless, so every test may call this.
    av_register_input_format(&probe_a);
    // The order is part of the tests: on equal scores the format registered earlier wins.
    av_register_input_format(&probe_b);
    av_register_input_format(&probe_c);
    av_register_input_format(&recorder_format);
}

std::vector<uint8_t> recorder_file(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    // The length is limited to size so that a file shorter than the marker is not overrun.
    memcpy(data.data(), recorder_marker, std::min(size, sizeof recorder_marker - 1));
    return data;
}

// Fixture that starts a test with the formats registered and an empty record, and unregisters its
// memory files at the end.
class RuntimeFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_test_formats();
        recorder = Recorder();
    }

    void TearDown() override
    {
        for (const std::string &name : names)
            test_support::unregister_memory_file(name);
    }

    // Returns the file so that a test can set faults and read counters; the name to open it by is
    // then names.back().
    std::shared_ptr<test_support::MemoryFile> memory_file(std::vector<uint8_t> data)
    {
        auto file = std::make_shared<test_support::MemoryFile>();
        file->data = std::move(data);
        names.push_back(test_support::register_memory_file(file));
        return file;
    }

    std::vector<std::string> names;
};

TEST_F(RuntimeFormats, RegistryKeepsOrderAndFindsByName)
{
    av_register_input_format(&probe_a);  // again: must not move or loop
    std::vector<AVInputFormat *> order;
    for (AVInputFormat *f = av_iformat_next(nullptr); f; f = av_iformat_next(f)) {
        // Built-in formats may be in the list as well, so just these four are compared.
        if (f == &probe_a || f == &probe_b || f == &probe_c || f == &recorder_format)
            order.push_back(f);
    }
    const std::vector<AVInputFormat *> expected = {&probe_a, &probe_b, &probe_c, &recorder_format};
    EXPECT_EQ(order, expected);
    for (AVInputFormat *f : expected)
        EXPECT_EQ(av_find_input_format(f->name), f);
    EXPECT_EQ(av_find_input_format("runtime_test_no_such_format"), nullptr);
    EXPECT_EQ(av_find_input_format(nullptr), nullptr);
}

struct ProbeCase {
    uint8_t scores[3];
    AVInputFormat *winner;
    int score;
};

// The scores belong to probe_a, probe_b and probe_c in that order. With 10, 50 and 30, probe_b
// wins with 50.
const ProbeCase probe_cases[] = {
    {{10, 50, 30}, &probe_b, 50},
    {{0, 0, 100}, &probe_c, 100},
    {{40, 40, 10}, &probe_a, 40},  // a tie goes to the first registered
    {{0, 7, 7}, &probe_b, 7},
    {{1, 0, 0}, &probe_a, 1},
    {{0, 0, 0}, nullptr, 0},  // none below 1
};

TEST_F(RuntimeFormats, HighestProbeScoreWins)
{
    for (const ProbeCase &tc : probe_cases) {
        SCOPED_TRACE(::testing::Message() << int(tc.scores[0]) << "/" << int(tc.scores[1]) << "/"
                                          << int(tc.scores[2]));
        // 7 marker bytes, 3 scores and 32 zero bytes of padding; buf_size below counts the first
        // 10.
        unsigned char buf[score_marker_size + 3 + 32] = {};
        memcpy(buf, score_marker, score_marker_size);
        memcpy(buf + score_marker_size, tc.scores, 3);
        AVProbeData pd = {"probe.bin", buf, static_cast<int>(score_marker_size + 3)};
        // Starts at -1 so that the expected 0 for no match has to be written by the call.
        int score = -1;
        EXPECT_EQ(av_probe_input_format2(&pd, 1, &score), tc.winner);
        EXPECT_EQ(score, tc.score);
        // These formats carry no special flags, so the other value of the second argument must
        // pick the same winner.
        EXPECT_EQ(av_probe_input_format(&pd, 0), tc.winner);
    }
}

struct ProbeBufferCase {
    size_t file_size;
    int max_read;
    int expected_buf_size;
};

// The probe is expected to get the smaller of the file size and PROBE_BUF_SIZE, and max_read must
// make no difference.
const ProbeBufferCase probe_buffer_cases[] = {
    {5000, 0, PROBE_BUF_SIZE},
    {5000, 100, PROBE_BUF_SIZE},  // short protocol reads still fill the probe buffer
    {PROBE_BUF_SIZE + 1, 0, PROBE_BUF_SIZE},
    {PROBE_BUF_SIZE, 0, PROBE_BUF_SIZE},
    {700, 0, 700},
    {700, 3, 700},
};

TEST_F(RuntimeFormats, ProbeSeesTheFileStartAndHeaderStartsAtZero)
{
    for (const ProbeBufferCase &tc : probe_buffer_cases) {
        SCOPED_TRACE(::testing::Message() << tc.file_size << " bytes, max_read " << tc.max_read);
        // SetUp runs once for the whole loop, so the counters are cleared again for this file.
        recorder = Recorder();
        const std::vector<uint8_t> data = recorder_file(tc.file_size);
        auto file = memory_file(data);
        file->max_read = tc.max_read;
        // The reference holds until the next push_back, and it is taken afresh on each pass.
        const std::string &name = names.back();

        AVFormatContext *ic = nullptr;
        ASSERT_EQ(av_open_input_file(&ic, name.c_str(), nullptr, 0, nullptr), 0);
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->iformat, &recorder_format);
        EXPECT_STREQ(ic->filename, name.c_str());

        EXPECT_EQ(recorder.probe_calls, 1);
        EXPECT_EQ(recorder.probe_filename, name);
        ASSERT_EQ(recorder.probe_buf_size, tc.expected_buf_size);
        // The probe must have seen the start of the file, followed by zeros in the 32 bytes of
        // padding.
        const std::vector<uint8_t> start(data.begin(), data.begin() + tc.expected_buf_size);
        EXPECT_EQ(std::vector<uint8_t>(recorder.probe_bytes.begin(),
                                       recorder.probe_bytes.begin() + tc.expected_buf_size),
                  start);
        EXPECT_EQ(std::vector<uint8_t>(recorder.probe_bytes.begin() + tc.expected_buf_size,
                                       recorder.probe_bytes.end()),
                  std::vector<uint8_t>(32, 0));

        // Probing has already consumed bytes, so this shows the runtime went back to the start
        // before calling read_header.
        EXPECT_EQ(recorder.header_position, 0);
        EXPECT_EQ(recorder.header_first_bytes, std::vector<uint8_t>(data.begin(), data.begin() + 16));
        EXPECT_TRUE(recorder.header_priv_zeroed);

        av_close_input_file(ic);
        EXPECT_EQ(recorder.close_calls, 1);
        // The format's close runs while the file is open and both streams exist; the file itself
        // is then closed once.
        EXPECT_TRUE(recorder.close_saw_open_file);
        EXPECT_EQ(recorder.close_saw_streams, 2u);
        EXPECT_EQ(file->close_calls, 1);
    }
}

TEST_F(RuntimeFormats, GivenFormatSkipsProbing)
{
    auto file = memory_file(std::vector<uint8_t>(3000, 0x11));  // no marker: no probe would claim it
    AVFormatContext *ic = nullptr;
    ASSERT_EQ(av_open_input_file(&ic, names.back().c_str(), &recorder_format, 0, nullptr), 0);
    EXPECT_EQ(recorder.probe_calls, 0);
    EXPECT_EQ(recorder.header_position, 0);
    EXPECT_EQ(ic->iformat, &recorder_format);
    av_close_input_file(ic);
    EXPECT_EQ(file->close_calls, 1);
}

// A null format means the file is probed. read_error_from is -1 for a readable file and 0 for one
// that fails at its first byte.
struct OpenFailure {
    const char *what;
    std::vector<uint8_t> data;
    bool registered;
    int64_t read_error_from;
    AVInputFormat *format;
    int header_result;
    int expected;
    int expected_read_close;
};

TEST_F(RuntimeFormats, FailedOpenReleasesEverything)
{
    // Once read_header has run and failed, read_close is expected once. In the rows that fail
    // earlier, while opening or probing, it must not be called.
    const OpenFailure failures[] = {
        {"header fails after probing", recorder_file(3000), true, -1, nullptr, -42, -42, 1},
        {"header fails with the format given", recorder_file(100), true, -1, &recorder_format, -1, -1, 1},
        {"no format claims the file", std::vector<uint8_t>(3000, 0x22), true, -1, nullptr, 0, AVERROR_NOFMT, 0},
        {"empty file", {}, true, -1, nullptr, 0, AVERROR_NOFMT, 0},
        {"read error while probing", recorder_file(3000), true, 0, nullptr, 0, AVERROR_IO, 0},
        {"missing file", {}, false, -1, nullptr, 0, AVERROR(ENOENT), 0},
    };
    for (const OpenFailure &tc : failures) {
        SCOPED_TRACE(tc.what);
        recorder = Recorder();
        recorder.header_result = tc.header_result;
        // Created even for the missing-file row, so that there is an object whose open and close
        // counts can be compared.
        auto file = memory_file(tc.data);
        file->read_error_from = tc.read_error_from;
        std::string name = names.back();
        if (!tc.registered) {
            test_support::unregister_memory_file(name);
            // Removed from the list because the name has just been unregistered and TearDown would
            // do it again.
            names.pop_back();
        }
        static AVFormatContext stale;
        AVFormatContext *ic = &stale;  // must be overwritten with null
        EXPECT_EQ(av_open_input_file(&ic, name.c_str(), tc.format, 0, nullptr), tc.expected);
        EXPECT_EQ(ic, nullptr);
        EXPECT_EQ(recorder.close_calls, tc.expected_read_close);
        if (tc.expected_read_close) {
            EXPECT_EQ(recorder.close_saw_streams, 2u);
        }
        // Covers the row where the file was never opened too, since 0 equals 0.
        EXPECT_EQ(file->close_calls, file->open_calls);
    }
}

TEST_F(RuntimeFormats, FailedPacketReadReleasesItsData)
{
    memory_file(recorder_file(3000));
    AVFormatContext *ic = nullptr;
    ASSERT_EQ(av_open_input_file(&ic, names.back().c_str(), nullptr, 0, nullptr), 0);

    AVPacket pkt;
    // The callback's non-negative result is passed through, and the data then belongs to the
    // caller until av_free_packet.
    recorder.packet_result = 100;
    ASSERT_EQ(av_read_frame(ic, &pkt), 100);
    ASSERT_NE(pkt.data, nullptr);
    EXPECT_EQ(pkt.data[99], 0x5a);
    av_free_packet(&pkt);
    EXPECT_EQ(pkt.data, nullptr);

    // The callback allocates as before, but now the caller must receive an empty packet with
    // nothing to free.
    recorder.packet_result = -1;
    EXPECT_EQ(av_read_frame(ic, &pkt), -1);
    EXPECT_EQ(pkt.data, nullptr);
    EXPECT_EQ(pkt.size, 0);

    EXPECT_EQ(av_seek_frame(ic, 0, 1000, 0), -1);  // the format has no read_seek
    av_close_input_file(ic);
}

TEST(RuntimeStreams, NewStreamDefaultsAndLimit)
{
    // Allocated with av_mallocz rather than on the stack because av_close_input_file frees the
    // context at the end.
    AVFormatContext *s = static_cast<AVFormatContext *>(av_mallocz(sizeof(AVFormatContext)));
    ASSERT_NE(s, nullptr);
    const AVCodecContext zero_codec = {};
    for (int i = 0; i < MAX_STREAMS; i++) {
        // Ids start at 100 so that an id stored as an index, or the reverse, is noticed.
        AVStream *st = av_new_stream(s, 100 + i);
        ASSERT_NE(st, nullptr) << i;
        EXPECT_EQ(s->nb_streams, static_cast<unsigned>(i + 1));
        EXPECT_EQ(s->streams[i], st);
        EXPECT_EQ(st->index, i);
        EXPECT_EQ(st->id, 100 + i);
        EXPECT_EQ(st->time_base.num, 1);
        EXPECT_EQ(st->time_base.den, 90000);
        EXPECT_EQ(st->start_time, AV_NOPTS_VALUE);
        ASSERT_NE(st->codec, nullptr);
        EXPECT_EQ(memcmp(st->codec, &zero_codec, sizeof zero_codec), 0);
    }
    // With the table full the call returns null and must leave nb_streams as it was.
    EXPECT_EQ(av_new_stream(s, 0), nullptr);
    EXPECT_EQ(s->nb_streams, static_cast<unsigned>(MAX_STREAMS));
    av_close_input_file(s);  // no format, no file: frees the streams and the context
}

struct PacketCase {
    int size;
    int expected;
};

// INT_MAX is refused because adding the padding would overflow an int; size 0 is valid and still
// gets padding.
const PacketCase packet_cases[] = {
    {0, 0}, {1, 0}, {4608 * 4, 0}, {-1, AVERROR_NOMEM}, {INT_MIN, AVERROR_NOMEM}, {INT_MAX, AVERROR_NOMEM},
};

TEST(RuntimePackets, NewPacketSizesAndRefusals)
{
    // Pins the numeric value, which callers see as a plain negative number.
    EXPECT_EQ(AVERROR_NOMEM, -12);
    for (const PacketCase &tc : packet_cases) {
        SCOPED_TRACE(tc.size);
        AVPacket pkt;
        // Filled with garbage so that the defaults checked below must have been written by the
        // call, on refusal too.
        memset(&pkt, 0x77, sizeof pkt);
        EXPECT_EQ(av_new_packet(&pkt, tc.size), tc.expected);
        EXPECT_EQ(pkt.pts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.dts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.stream_index, 0);
        EXPECT_EQ(pkt.flags, 0);
        if (tc.expected < 0) {
            EXPECT_EQ(pkt.data, nullptr);
            EXPECT_EQ(pkt.size, 0);
            // A refused packet can be passed to av_free_packet like any other.
            av_free_packet(&pkt);
            continue;
        }
        ASSERT_NE(pkt.data, nullptr);
        EXPECT_EQ(pkt.size, tc.size);
        // The whole payload is overwritten first, then the 16 bytes after it must still be zero.
        memset(pkt.data, 0xee, static_cast<size_t>(tc.size));
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(pkt.data[tc.size + i], 0) << "padding byte " << i;
        av_free_packet(&pkt);
        EXPECT_EQ(pkt.data, nullptr);
        EXPECT_EQ(pkt.size, 0);
    }
}

TEST(RuntimePackets, InitPacketClearsAllButTimestamps)
{
    AVPacket pkt;
    // A field that av_init_packet skipped would still hold 0x77 bytes.
    memset(&pkt, 0x77, sizeof pkt);
    av_init_packet(&pkt);
    EXPECT_EQ(pkt.pts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt.dts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt.data, nullptr);
    EXPECT_EQ(pkt.size, 0);
    EXPECT_EQ(pkt.destruct, nullptr);
    EXPECT_EQ(pkt.pos, 0);
    EXPECT_EQ(pkt.duration, 0);
}

}  // namespace
