// Input-format registry, probing, opening, reading, seeking and closing
// files, streams and packets, as libavformat 51 does them.
#include <limits.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "memory_protocol.h"

namespace {

// Three probes that read their scores from bytes 7, 8 and 9 after this marker.
const char score_marker[] = "RTSCORE";
// sizeof counts the terminating NUL, so this is 8 - 1 = 7, which makes byte 7 the first score
// byte.
const size_t score_marker_size = sizeof score_marker - 1;

// read_probe is a plain function pointer that receives nothing but the probe data, so the index of
// the score byte is a template argument; each instantiation is a separate function with its own
// address.
template <int Which>
int scored_probe(AVProbeData *pd)
{
    // Checked before anything is read: the marker and all three scores need 7 + 3 = 10 bytes, so a
    // shorter buffer scores 0 instead of being read past its end.
    if (pd->buf_size < static_cast<int>(score_marker_size) + 3 ||
        memcmp(pd->buf, score_marker, score_marker_size) != 0)
        return 0;
    return pd->buf[score_marker_size + Which];
}

// Builds a record from the callbacks a test format needs. The name pointer is stored, not the
// text, so it has to outlive the record; the callers pass string literals.
AVInputFormat input_format(const char *name, int priv_data_size, int (*read_probe)(AVProbeData *),
                           int (*read_header)(AVFormatContext *, AVFormatParameters *) = nullptr,
                           int (*read_packet)(AVFormatContext *, AVPacket *) = nullptr,
                           int (*read_close)(AVFormatContext *) = nullptr,
                           int (*read_seek)(AVFormatContext *, int, int64_t, int) = nullptr)
{
    // Zeroing first leaves next, flags, extensions and the callbacks not set below null, so a
    // caller adds just what it needs.
    AVInputFormat format = {};
    format.name = name;
    format.long_name = name;
    format.priv_data_size = priv_data_size;
    format.read_probe = read_probe;
    format.read_header = read_header;
    format.read_packet = read_packet;
    format.read_close = read_close;
    format.read_seek = read_seek;
    return format;
}

// The registry links these very objects through their next field, and the tests compare addresses,
// so they are non-const globals that live as long as the process.
AVInputFormat probe_a = input_format("runtime_test_probe_a", 0, scored_probe<0>);
AVInputFormat probe_b = input_format("runtime_test_probe_b", 0, scored_probe<1>);
AVInputFormat probe_c = input_format("runtime_test_probe_c", 0, scored_probe<2>);
// No read_probe: matched by extension alone, with score 50.
AVInputFormat by_extension = [] {
    // input_format has no parameter for extensions, so the lambda sets them on the record before
    // it can be registered.
    AVInputFormat format = input_format("runtime_test_extension", 0, nullptr);
    format.extensions = "rtx1,rtx2";
    return format;
}();

// A format that claims files starting with its marker (with a score the test
// chooses) and records what the library handed it.
const char recorder_marker[] = "RTRECORD";
// The library allocates this many bytes as priv_data; recorder_read_header compares exactly this
// many with zero.
const int recorder_priv_size = 40;
// The largest packet the recorder hands out. The tests size their files in multiples of it, so
// packet counts and file positions can be worked out by hand.
const int kPacketBytes = 4096;

// Callbacks get no user pointer, so tests talk to them through this struct. Some fields are
// settings a test writes before opening (probe_score, header_result, header_streams, frame_size,
// time_base, packets_have_pts, seek_result); the rest are what the callbacks saw.
struct Recorder {
    // The maximum by default, so a file with the marker is claimed in the first probe round unless
    // a test lowers the score.
    int probe_score = AVPROBE_SCORE_MAX;
    std::vector<int> probe_sizes;
    std::string probe_filename;
    std::vector<uint8_t> probe_bytes;  // buf_size bytes plus the 32 bytes of padding

    int header_result = 0;
    int header_calls = 0;
    // Starts at -1 so that a header reader that never ran can't be mistaken for one that started
    // at byte 0.
    int64_t header_position = -1;
    bool header_ap_given = false;
    std::vector<uint8_t> header_first_bytes;
    bool header_priv_zeroed = false;
    int header_streams = 1;
    int sample_rate = 44100;
    int frame_size = 0;
    AVRational time_base = {0, 0};  // 0/0: the library's default

    // Packets: kPacketBytes each, while bytes last; pts from here on when set.
    bool packets_have_pts = false;
    // Counts calls, not packets, so the call that finds the end of the file is included.
    int packet_calls = 0;
    int64_t next_pts = 0;

    int seek_calls = 0;
    int seek_result = 0;
    // Starts at -2 because -1 already has a meaning as a stream index in av_seek_frame: the
    // default stream.
    int seek_stream = -2;
    int64_t seek_timestamp = -1;

    int close_calls = 0;
    bool close_saw_open_file = false;
    unsigned close_saw_streams = 0;
};

// One instance shared by all recorder callbacks. SetUp replaces it for each test, and tests that
// loop over a table replace it again for each row; otherwise counts and settings would carry over.
Recorder recorder;

// Records a call only when the marker matches, so other formats' files leave no trace. Sizes pile
// up, one per round, while the file name and bytes are overwritten and end up describing the last
// round.
int recorder_probe(AVProbeData *pd)
{
    const int marker_size = static_cast<int>(sizeof recorder_marker - 1);
    if (pd->buf_size < marker_size || memcmp(pd->buf, recorder_marker, marker_size) != 0)
        return 0;
    recorder.probe_sizes.push_back(pd->buf_size);
    // Building a std::string from a null pointer is undefined, so a null file name is recorded as
    // empty.
    recorder.probe_filename = pd->filename ? pd->filename : "";
    // Reads past buf_size on purpose, to capture the padding. Whoever calls a probe with this
    // marker must therefore provide AVPROBE_PADDING_SIZE readable bytes after the data.
    recorder.probe_bytes.assign(pd->buf, pd->buf + pd->buf_size + AVPROBE_PADDING_SIZE);
    return recorder.probe_score;
}

// Notes the state it was called in before changing any of it, then creates the streams as the
// settings ask.
int recorder_read_header(AVFormatContext *s, AVFormatParameters *ap)
{
    recorder.header_calls++;
    recorder.header_ap_given = ap != nullptr;
    // Taken before the first read, since get_buffer below moves the position.
    recorder.header_position = url_ftell(&s->pb);
    // Sized for the read, then cut to the count that arrived, so a file shorter than 16 bytes
    // leaves a shorter vector rather than trailing zeros.
    recorder.header_first_bytes.resize(16);
    const int count = get_buffer(&s->pb, recorder.header_first_bytes.data(), 16);
    recorder.header_first_bytes.resize(static_cast<size_t>(count));
    const std::vector<uint8_t> zeros(recorder_priv_size, 0);
    // The null test comes first because memcmp may not be given a null pointer; an absent
    // priv_data is recorded as not zeroed.
    recorder.header_priv_zeroed = s->priv_data && memcmp(s->priv_data, zeros.data(), zeros.size()) == 0;
    for (int i = 0; i < recorder.header_streams; i++) {
        AVStream *st = av_new_stream(s, i);
        if (!st)
            return AVERROR_NOMEM;
        st->codec->codec_type = CODEC_TYPE_AUDIO;
        set_codec_id(&st->codec->codec_id, 0xA0464C44u);
        st->codec->sample_rate = recorder.sample_rate;
        st->codec->channels = 2;
        // With sample_rate, this is what the library derives a packet's duration from when the
        // packet has none; 0 leaves it nothing to work with.
        st->codec->frame_size = recorder.frame_size;
        // A zero denominator means no call at all, so the stream keeps the 1/90000 time base that
        // av_new_stream gives it.
        if (recorder.time_base.den)
            av_set_pts_info(st, 64, recorder.time_base.num, recorder.time_base.den);
    }
    // Rewind for the packets; a header that fails leaves only what the
    // library frees itself.
    url_fseek(&s->pb, 0, SEEK_SET);
    // Returned after the streams exist, so a test that sets a failure also has the library clean
    // up a context that already holds streams.
    return recorder.header_result;
}

// Cuts the file into packets in order. With 10 * 4096 + 100 bytes, ten calls give 4096 bytes, the
// eleventh gives 100 and the twelfth returns -1.
int recorder_read_packet(AVFormatContext *s, AVPacket *pkt)
{
    recorder.packet_calls++;
    const int result = av_get_packet(&s->pb, pkt, kPacketBytes);
    // The end of the data and a read error both become -1, the value av_read_frame then hands to
    // its caller.
    if (result <= 0)
        return -1;
    // Sets pts and duration but not dts; the tests expect the library to fill in a dts equal to
    // the pts.
    if (recorder.packets_have_pts) {
        pkt->pts = recorder.next_pts;
        pkt->duration = 1000;
        recorder.next_pts += 1000;
    }
    return result;
}

// Records the request and returns the chosen result without moving the file. After a "successful"
// seek the next packet therefore still comes from where reading had stopped.
int recorder_read_seek(AVFormatContext *, int stream_index, int64_t timestamp, int)
{
    recorder.seek_calls++;
    recorder.seek_stream = stream_index;
    recorder.seek_timestamp = timestamp;
    return recorder.seek_result;
}

// Takes its notes while the context still exists; once av_close_input_file returns, a test can no
// longer look at it.
int recorder_read_close(AVFormatContext *s)
{
    recorder.close_calls++;
    recorder.close_saw_open_file = url_fileno(&s->pb) != nullptr;
    recorder.close_saw_streams = s->nb_streams;
    return 0;
}

AVInputFormat recorder_format =
    input_format("runtime_test_recorder", recorder_priv_size, recorder_probe, recorder_read_header,
                 recorder_read_packet, recorder_read_close, recorder_read_seek);

// Registration has no duplicate check, so each record is registered once per process.
void register_test_formats()
{
    // A function-local static is initialised once, on the first call, so SetUp can call this
    // before each test.
    static const bool registered = [] {
        // The order matters: a tied probe score goes to the format registered first, and
        // RegistryKeepsOrderAndFindsByName expects exactly this sequence.
        av_register_input_format(&probe_a);
        av_register_input_format(&probe_b);
        av_register_input_format(&probe_c);
        av_register_input_format(&by_extension);
        av_register_input_format(&recorder_format);
        return true;
    }();
    (void)registered;
}

// Makes a file that recorder_probe accepts: a repeating byte pattern with the marker laid over its
// start. Byte 20, for example, is 20 * 13 + 1 = 261, stored as 5.
std::vector<uint8_t> recorder_file(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    // Limits the copy to the file's size, so a file shorter than the marker gets part of it and
    // nothing is written past the end.
    memcpy(data.data(), recorder_marker, std::min(size, sizeof recorder_marker - 1));
    return data;
}

class RuntimeFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_test_formats();
        // The recorder outlives each test, so without this a score or failure set by one test
        // would still apply in the next.
        recorder = Recorder();
    }

    void TearDown() override
    {
        // Unregisters the names still listed. A test that unregisters a file itself must also take
        // its name off the list, as the failed-open test does.
        for (const std::string &name : names)
            test_fixtures::unregister_memory_file(name);
    }

    // Registers the data and appends the generated name, so names.back() is the file made last.
    // The returned pointer lets a test set read limits or errors before opening and read the call
    // counts afterwards.
    std::shared_ptr<test_fixtures::MemoryFile> memory_file(std::vector<uint8_t> data)
    {
        auto file = std::make_shared<test_fixtures::MemoryFile>();
        file->data = std::move(data);
        names.push_back(test_fixtures::register_memory_file(file));
        return file;
    }

    // Opens a recorder file of `size` bytes through probing.
    AVFormatContext *open_recorder_file(size_t size)
    {
        memory_file(recorder_file(size));
        AVFormatContext *ic = nullptr;
        // ASSERT_* returns from the function without a value and can't be used in one that returns
        // a pointer. A failure is thus noted here, and callers stop on their own null check. They
        // also own the context and close it with av_close_input_file.
        EXPECT_EQ(av_open_input_file(&ic, names.back().c_str(), nullptr, 0, nullptr), 0);
        return ic;
    }

    std::vector<std::string> names;
};

TEST_F(RuntimeFormats, RegistryKeepsOrderAndFindsByName)
{
    std::vector<AVInputFormat *> order;
    // The registry may hold other formats too, so the walk picks out the test's own and compares
    // their relative order.
    for (AVInputFormat *f = first_iformat; f; f = f->next) {
        if (f == &probe_a || f == &probe_b || f == &probe_c || f == &by_extension || f == &recorder_format)
            order.push_back(f);
    }
    const std::vector<AVInputFormat *> expected = {&probe_a, &probe_b, &probe_c, &by_extension,
                                                   &recorder_format};
    EXPECT_EQ(order, expected);
    // True as long as nothing registers a format later in the process, because recorder_format is
    // the last one register_test_formats adds.
    EXPECT_EQ(recorder_format.next, nullptr);
    for (AVInputFormat *f : expected)
        EXPECT_EQ(av_find_input_format(f->name), f);
    EXPECT_EQ(av_find_input_format("runtime_test_no_such_format"), nullptr);
    // Names are matched with regard to case, unlike extensions: "probe.RTX2" in the table below
    // matches "rtx2".
    EXPECT_EQ(av_find_input_format("RUNTIME_TEST_PROBE_A"), nullptr);
}

struct ProbeCase {
    uint8_t scores[3];
    const char *filename;
    // Null means that no format should claim the data.
    AVInputFormat *winner;
};

const ProbeCase probe_cases[] = {
    {{10, 50, 30}, "probe.bin", &probe_b},
    {{0, 0, 100}, "probe.bin", &probe_c},
    {{40, 40, 10}, "probe.bin", &probe_a},  // a tie goes to the first registered
    {{0, 7, 7}, "probe.bin", &probe_b},
    {{1, 0, 0}, "probe.bin", &probe_a},
    {{0, 0, 0}, "probe.bin", nullptr},  // none above 0
    {{0, 0, 0}, "probe.RTX2", &by_extension},
    {{0, 50, 0}, "probe.rtx1", &probe_b},  // registered before the extension match
    {{0, 0, 51}, "probe.rtx1", &probe_c},
    {{0, 0, 0}, "probe.rtx", nullptr},
};

// Feeds hand-made buffers to the prober without opening a file. All three scored probes see the
// same buffer and each picks its own byte: scores 10/50/30 make probe_b win with 50.
TEST_F(RuntimeFormats, HighestProbeScoreWins)
{
    for (const ProbeCase &tc : probe_cases) {
        // The int casts make the scores print as numbers; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(::testing::Message() << int(tc.scores[0]) << "/" << int(tc.scores[1]) << "/"
                                          << int(tc.scores[2]) << " " << tc.filename);
        // Seven marker bytes, three scores and 32 zero bytes of padding, 42 in all. The size
        // passed below is 10, since padding is not counted as data.
        unsigned char buf[score_marker_size + 3 + 32] = {};
        memcpy(buf, score_marker, score_marker_size);
        memcpy(buf + score_marker_size, tc.scores, 3);
        AVProbeData pd = {tc.filename, buf, static_cast<int>(score_marker_size + 3)};
        EXPECT_EQ(av_probe_input_format(&pd, 1), tc.winner);
        // With is_opened 0 only formats that need no file are asked.
        EXPECT_EQ(av_probe_input_format(&pd, 0), nullptr);
    }
}

struct ProbeRoundCase {
    const char *what;
    size_t file_size;
    int max_read;
    int score;
    // The buf_size of each probe call in order, capped by the file size. Doubling from 2048 to 1
    // MiB takes ten rounds, so a 5000-byte file that never scores above 25 gives 2048, 4096 and
    // then 5000 eight times.
    std::vector<int> expected_sizes;
};

// Rounds of 2048, 4096, ... 1 MiB bytes from the file's start; a score above
// 25 wins at once, a lower one only in the 1 MiB round.
const ProbeRoundCase probe_round_cases[] = {
    {"confident probe", 5000, 0, 100, {2048}},
    {"short protocol reads", 5000, 100, 100, {2048}},
    {"short file", 700, 3, 26, {700}},
    {"low score", 5000, 0, 25, {2048, 4096, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000}},
    {"low score, short file", 1000, 0, 1, std::vector<int>(10, 1000)},
};

// Checks both sides of the handover: what each probe round was given, and that the header reader
// afterwards starts on an untouched file.
TEST_F(RuntimeFormats, ProbeRoundsAndWhatTheHeaderSees)
{
    for (const ProbeRoundCase &tc : probe_round_cases) {
        SCOPED_TRACE(tc.what);
        // SetUp runs once per test, not per row, so each row clears the previous row's sizes and
        // counts itself.
        recorder = Recorder();
        recorder.probe_score = tc.score;
        const std::vector<uint8_t> data = recorder_file(tc.file_size);
        auto file = memory_file(data);
        file->max_read = tc.max_read;
        // A reference into the vector, valid because nothing is added to names for the rest of
        // this row.
        const std::string &name = names.back();

        AVFormatContext *ic = nullptr;
        ASSERT_EQ(av_open_input_file(&ic, name.c_str(), nullptr, 0, nullptr), 0);
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->iformat, &recorder_format);
        EXPECT_STREQ(ic->filename, name.c_str());
        ASSERT_NE(ic->av_class, nullptr);
        EXPECT_EQ(ic->probesize, 32000u);
        EXPECT_EQ(ic->max_analyze_duration, 3000000);

        EXPECT_EQ(recorder.probe_sizes, tc.expected_sizes);
        EXPECT_EQ(recorder.probe_filename, name);
        // probe_bytes holds the last round alone, so it is split at that round's size: file data
        // before, 32 zero bytes of padding after.
        const size_t last = static_cast<size_t>(tc.expected_sizes.back());
        EXPECT_EQ(std::vector<uint8_t>(recorder.probe_bytes.begin(), recorder.probe_bytes.begin() + last),
                  std::vector<uint8_t>(data.begin(), data.begin() + last));
        EXPECT_EQ(std::vector<uint8_t>(recorder.probe_bytes.begin() + last, recorder.probe_bytes.end()),
                  std::vector<uint8_t>(32, 0));

        // Probing has read up to the whole file by now, so position 0 shows that the library went
        // back to the start before calling the header reader.
        EXPECT_EQ(recorder.header_position, 0);
        // The test passed null parameters to av_open_input_file, yet the header reader receives a
        // non-null pointer.
        EXPECT_TRUE(recorder.header_ap_given);
        EXPECT_EQ(recorder.header_first_bytes, std::vector<uint8_t>(data.begin(), data.begin() + 16));
        EXPECT_TRUE(recorder.header_priv_zeroed);
        EXPECT_EQ(ic->duration, AV_NOPTS_VALUE);
        EXPECT_EQ(ic->start_time, AV_NOPTS_VALUE);
        // Opening does not fill in the size; after av_find_stream_info, a later test finds the
        // real one here.
        EXPECT_EQ(ic->file_size, 0);

        av_close_input_file(ic);
        EXPECT_EQ(recorder.close_calls, 1);
        EXPECT_TRUE(recorder.close_saw_open_file);
        EXPECT_EQ(recorder.close_saw_streams, 1u);
        // A single close for the whole row: going back between probe rounds did not close and
        // reopen the file.
        EXPECT_EQ(file->close_calls, 1);
    }
}

// With the format passed in, a file without any marker opens, and the header reader still starts
// at byte 0.
TEST_F(RuntimeFormats, GivenFormatSkipsProbing)
{
    auto file = memory_file(std::vector<uint8_t>(3000, 0x11));  // no marker: no probe would claim it
    AVFormatContext *ic = nullptr;
    ASSERT_EQ(av_open_input_file(&ic, names.back().c_str(), &recorder_format, 0, nullptr), 0);
    EXPECT_TRUE(recorder.probe_sizes.empty());
    EXPECT_EQ(recorder.header_position, 0);
    EXPECT_EQ(ic->iformat, &recorder_format);
    av_close_input_file(ic);
    EXPECT_EQ(file->close_calls, 1);
}

// One way for av_open_input_file to fail. A null format means probing; read_error_from is 0 in the
// row whose reads fail from the start and -1 in the others.
struct OpenFailure {
    const char *what;
    std::vector<uint8_t> data;
    bool registered;
    int64_t read_error_from;
    AVInputFormat *format;
    int header_result;
    int expected;
    int expected_header_calls;
};

// read_close is never called after a failed header: the header reader's own
// allocations are its to free; priv_data, the context and the file go with
// the library.
TEST_F(RuntimeFormats, FailedOpenNeverCallsReadCloseAndClosesTheFile)
{
    const OpenFailure failures[] = {
        {"header fails after probing", recorder_file(3000), true, -1, nullptr, -42, -42, 1},
        {"header fails with the format given", recorder_file(100), true, -1, &recorder_format, -1, -1, 1},
        {"no format claims the file", std::vector<uint8_t>(3000, 0x22), true, -1, nullptr, 0, AVERROR_NOFMT,
         0},
        {"empty file", {}, true, -1, nullptr, 0, AVERROR_NOFMT, 0},
        {"read error while probing", recorder_file(3000), true, 0, nullptr, 0, AVERROR_NOFMT, 0},
        {"missing file", {}, false, -1, nullptr, 0, AVERROR(ENOENT), 0},
    };
    for (const OpenFailure &tc : failures) {
        SCOPED_TRACE(tc.what);
        recorder = Recorder();
        recorder.header_result = tc.header_result;
        auto file = memory_file(tc.data);
        file->read_error_from = tc.read_error_from;
        // A copy, not a reference: pop_back below would destroy the string while it is still
        // needed for the open.
        std::string name = names.back();
        if (!tc.registered) {
            test_fixtures::unregister_memory_file(name);
            names.pop_back();
        }
        // Supplies a valid non-null address and nothing more; its contents play no part.
        static AVFormatContext stale;
        AVFormatContext *ic = &stale;  // must be overwritten with null
        EXPECT_EQ(av_open_input_file(&ic, name.c_str(), tc.format, 0, nullptr), tc.expected);
        EXPECT_EQ(ic, nullptr);
        EXPECT_EQ(recorder.header_calls, tc.expected_header_calls);
        EXPECT_EQ(recorder.close_calls, 0);
        // Compared with open_calls instead of 1, so the check also fits a row in which the file is
        // never opened.
        EXPECT_EQ(file->close_calls, file->open_calls);
    }
}

// Builds an input context by hand, with no file behind it, and adds streams until the limit
// refuses one more.
TEST_F(RuntimeFormats, NewStreamDefaultsAndLimit)
{
    AVInputFormat no_file = input_format("runtime_test_no_file", 0, nullptr);
    // Tells av_close_input_file at the end that there is no file to close; s->pb was never opened.
    no_file.flags = AVFMT_NOFILE;
    AVFormatContext *s = av_alloc_format_context();
    ASSERT_NE(s, nullptr);
    // Having an iformat is what makes this an input context, on which the bit_rate of 0 checked
    // below depends.
    s->iformat = &no_file;
    for (int i = 0; i < MAX_STREAMS; i++) {
        // The id differs from the index on purpose, so a mix-up of the two would show.
        AVStream *st = av_new_stream(s, 100 + i);
        ASSERT_NE(st, nullptr) << i;
        EXPECT_EQ(s->nb_streams, static_cast<unsigned>(i + 1));
        EXPECT_EQ(s->streams[i], st);
        EXPECT_EQ(st->index, i);
        EXPECT_EQ(st->id, 100 + i);
        EXPECT_EQ(st->time_base.num, 1);
        EXPECT_EQ(st->time_base.den, 90000);
        EXPECT_EQ(st->pts_wrap_bits, 33);
        EXPECT_EQ(st->start_time, AV_NOPTS_VALUE);
        EXPECT_EQ(st->duration, AV_NOPTS_VALUE);
        EXPECT_EQ(st->cur_dts, AV_NOPTS_VALUE);
        EXPECT_EQ(st->first_dts, AV_NOPTS_VALUE);
        EXPECT_EQ(st->last_IP_pts, AV_NOPTS_VALUE);
        for (int64_t pts : st->pts_buffer)
            EXPECT_EQ(pts, AV_NOPTS_VALUE);
        EXPECT_EQ(st->need_parsing, AVSTREAM_PARSE_NONE);
        EXPECT_EQ(st->parser, nullptr);
        EXPECT_EQ(st->priv_data, nullptr);
        EXPECT_EQ(st->r_frame_rate.num, 0);
        EXPECT_EQ(st->r_frame_rate.den, 0);
        ASSERT_NE(st->codec, nullptr);
        EXPECT_EQ(st->codec->codec_type, CODEC_TYPE_UNKNOWN);
        EXPECT_EQ(st->codec->sample_fmt, SAMPLE_FMT_S16);
        // An input context's streams start without the option default of 64000.
        EXPECT_EQ(st->codec->bit_rate, 0);
        EXPECT_EQ(st->codec->coded_frame, nullptr);
    }
    // One stream past MAX_STREAMS yields null, and the count stays where it was.
    EXPECT_EQ(av_new_stream(s, 0), nullptr);
    EXPECT_EQ(s->nb_streams, static_cast<unsigned>(MAX_STREAMS));
    // Stored as given, neither reduced nor checked.
    av_set_pts_info(s->streams[0], 64, 2, 88200);
    EXPECT_EQ(s->streams[0]->pts_wrap_bits, 64);
    // 2/88200 equals 1/44100, so a setter that reduced fractions would fail here.
    EXPECT_EQ(s->streams[0]->time_base.num, 2);
    EXPECT_EQ(s->streams[0]->time_base.den, 88200);
    av_close_input_file(s);
}

// Without a pts from the format and without a frame size, nothing can give a
// packet a duration: the whole file is read ahead and kept, and the kept
// packets come out first, with no timestamps.
TEST_F(RuntimeFormats, FindStreamInfoKeepsWhatItReadsForReadFrame)
{
    const std::vector<uint8_t> data = recorder_file(10 * kPacketBytes + 100);
    AVFormatContext *ic = open_recorder_file(data.size());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(av_find_stream_info(ic), 0);
    EXPECT_EQ(recorder.packet_calls, 12);  // eleven packets and the end
    EXPECT_EQ(ic->file_size, 10 * kPacketBytes + 100);
    EXPECT_EQ(ic->streams[0]->codec->bits_per_sample, 0);
    AVPacket pkt;
    for (int i = 0; i < 11; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(av_read_frame(ic, &pkt), 0);
        EXPECT_EQ(pkt.size, i < 10 ? kPacketBytes : 100);
        // Packet i begins at byte i * 4096 of the file, so the kept packets must come out in file
        // order with their payload intact.
        EXPECT_EQ(memcmp(pkt.data, data.data() + i * kPacketBytes, static_cast<size_t>(pkt.size)), 0);
        EXPECT_EQ(pkt.pts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.dts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.duration, 0);
        EXPECT_EQ(pkt.flags & PKT_FLAG_KEY, PKT_FLAG_KEY);
        av_free_packet(&pkt);
    }
    // Still 12: all eleven packets came from the kept list without another call to the format. The
    // next read finds that list empty, asks the format once more and gets its -1.
    EXPECT_EQ(recorder.packet_calls, 12);
    EXPECT_EQ(av_read_frame(ic, &pkt), -1);
    EXPECT_EQ(recorder.packet_calls, 13);
    av_close_input_file(ic);
}

// The counterpart of the test above: here packets bring a pts and a duration, so one packet is
// enough and the return value is 1 instead of 0.
TEST_F(RuntimeFormats, FindStreamInfoReadsOnePacketWhenPacketsCarryPts)
{
    recorder.packets_have_pts = true;
    AVFormatContext *ic = open_recorder_file(10 * kPacketBytes);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(av_find_stream_info(ic), 1);
    EXPECT_EQ(recorder.packet_calls, 1);
    AVPacket pkt;
    // Reads packets 0, 1000 and 2000. The first was kept by av_find_stream_info and the others are
    // read fresh, so an unbroken sequence shows that none was lost or repeated.
    for (int64_t expected = 0; expected < 3000; expected += 1000) {
        ASSERT_EQ(av_read_frame(ic, &pkt), 0);
        EXPECT_EQ(pkt.pts, expected);
        EXPECT_EQ(pkt.dts, expected);
        EXPECT_EQ(pkt.duration, 1000);
        av_free_packet(&pkt);
    }
    av_close_input_file(ic);
}

struct DurationCase {
    const char *what;
    int frame_size;
    int sample_rate;
    AVRational time_base;
    // frame_size / sample_rate divided by the time base. At 1/90000, 1024 * 90000 / 44100 = 2089.8
    // becomes 2090 and 4608 gives 9404.1, so 9404; at 1/44100 the frame size comes out unchanged.
    int expected_duration;
};

// The duration of a packet without one: frame_size samples at sample_rate in
// the stream's time base, rounded to nearest; pts and dts follow cur_dts.
const DurationCase duration_cases[] = {
    {"default time base", 1024, 44100, {0, 0}, 2090},
    {"4608-sample frames", 4608, 44100, {0, 0}, 9404},
    {"time base of the rate", 4096, 44100, {1, 44100}, 4096},
    {"frame size 1 gives nothing", 1, 44100, {1, 44100}, 0},
};

TEST_F(RuntimeFormats, ReadFrameFillsDurationsAndTimestampsFromTheCodec)
{
    for (const DurationCase &tc : duration_cases) {
        SCOPED_TRACE(tc.what);
        recorder = Recorder();
        recorder.frame_size = tc.frame_size;
        recorder.sample_rate = tc.sample_rate;
        recorder.time_base = tc.time_base;
        AVFormatContext *ic = open_recorder_file(5 * kPacketBytes);
        ASSERT_NE(ic, nullptr);
        AVPacket pkt;
        // Stops one packet short of the five in the file, so the end of the file plays no part.
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(av_read_frame(ic, &pkt), 0);
            EXPECT_EQ(pkt.duration, tc.expected_duration);
            // Timestamps are sums of the rounded duration, not rounded exact times: packet 3 is at
            // 3 * 2090 = 6270, although 3 * 2089.8 is about 6269.4. A duration of 0 leaves both
            // timestamps unset.
            const int64_t expected_pts =
                tc.expected_duration ? int64_t{i} * tc.expected_duration : AV_NOPTS_VALUE;
            EXPECT_EQ(pkt.pts, expected_pts) << i;
            EXPECT_EQ(pkt.dts, expected_pts) << i;
            av_free_packet(&pkt);
        }
        av_close_input_file(ic);
    }
}

// Stream -1 means the default stream, with the target in AV_TIME_BASE units;
// a successful read_seek ends the seek at once, with every kept packet and
// every stream's cur_dts dropped, so invented timestamps restart at 0.
TEST_F(RuntimeFormats, SeekFlushesConvertsAndTrustsReadSeek)
{
    recorder.frame_size = 1024;
    recorder.time_base = {1, 44100};
    AVFormatContext *ic = open_recorder_file(20 * kPacketBytes);
    ASSERT_NE(ic, nullptr);
    AVPacket pkt;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(av_read_frame(ic, &pkt), 0);
        av_free_packet(&pkt);
    }
    // Each packet lasts 1024 units of 1/44100, so after three of them cur_dts is 3072, the dts the
    // fourth would get.
    EXPECT_EQ(ic->streams[0]->cur_dts, 3 * 1024);

    // A positive value counts as success, and av_seek_frame reports it as 0 rather than passing
    // the 5 on.
    recorder.seek_result = 5;
    EXPECT_EQ(av_seek_frame(ic, -1, AV_TIME_BASE, 0), 0);
    EXPECT_EQ(recorder.seek_stream, 0);
    // AV_TIME_BASE units make one second, which is 44100 in the stream's 1/44100 time base.
    EXPECT_EQ(recorder.seek_timestamp, 44100);
    EXPECT_EQ(ic->streams[0]->cur_dts, AV_NOPTS_VALUE);
    ASSERT_EQ(av_read_frame(ic, &pkt), 0);
    // recorder_read_seek did not move the file, so this is its fourth packet; the 0 comes from the
    // dropped cur_dts, not from the position.
    EXPECT_EQ(pkt.pts, 0);
    av_free_packet(&pkt);

    // A stream index is passed through with the timestamp as it is.
    EXPECT_EQ(av_seek_frame(ic, 0, 12345, AVSEEK_FLAG_BACKWARD), 0);
    EXPECT_EQ(recorder.seek_stream, 0);
    EXPECT_EQ(recorder.seek_timestamp, 12345);
    av_close_input_file(ic);
}

// Without read_timestamp, a refused read_seek makes the library rewind the
// file to byte 0 behind the format and read packets past the target; then
// it gives up with -1 and leaves the file where the reading stopped.
TEST_F(RuntimeFormats, RefusedSeekFallsBackToReadingFromTheStart)
{
    recorder.frame_size = 1024;
    recorder.time_base = {1, 44100};
    AVFormatContext *ic = open_recorder_file(20 * kPacketBytes);
    ASSERT_NE(ic, nullptr);
    AVPacket pkt;
    // Reads well past the target first, so the seek can't succeed in finding it without going
    // back.
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(av_read_frame(ic, &pkt), 0);
        av_free_packet(&pkt);
    }
    recorder.seek_result = -1;
    // Cleared so that the count below covers the seek's own reading and not the eight packets
    // above.
    recorder.packet_calls = 0;
    // The target 3073 lies one unit past the packet at 3072, so the packet at 4096 is the first
    // beyond it.
    EXPECT_EQ(av_seek_frame(ic, 0, 3 * 1024 + 1, 0), -1);
    EXPECT_EQ(recorder.seek_calls, 1);
    // Packets at dts 0, 1024, 2048, 3072 and 4096: the last one lies past the target.
    EXPECT_EQ(recorder.packet_calls, 5);
    // 5 * 4096 = 20480, lower than the 8 * 4096 = 32768 where the test had stopped, which confirms
    // the rewind.
    EXPECT_EQ(url_ftell(&ic->pb), 5 * kPacketBytes);
    av_close_input_file(ic);
}

// read_close first, with streams and file intact; the library then closes
// the file itself.
TEST_F(RuntimeFormats, CloseCallsReadCloseThenClosesTheFile)
{
    AVFormatContext *ic = open_recorder_file(3 * kPacketBytes);
    ASSERT_NE(ic, nullptr);
    // Fetched before closing; the shared pointer keeps the call counts readable afterwards.
    auto file = test_fixtures::find_memory_file(names.back());
    av_close_input_file(ic);
    EXPECT_EQ(recorder.close_calls, 1);
    EXPECT_TRUE(recorder.close_saw_open_file);
    EXPECT_EQ(recorder.close_saw_streams, 1u);
    EXPECT_EQ(file->close_calls, 1);
}

struct PacketCase {
    int size;
    int expected;
};

// Size 0 is valid and still gets a buffer for the padding. INT_MAX is refused, as adding the
// padding to it would not fit in an int.
const PacketCase packet_cases[] = {
    {0, 0}, {1, 0}, {4608 * 4, 0}, {-1, AVERROR_NOMEM}, {-8, AVERROR_NOMEM}, {INT_MAX, AVERROR_NOMEM},
};

TEST(RuntimePackets, NewPacketSizesAndRefusals)
{
    EXPECT_EQ(AVERROR_NOMEM, -12);
    for (const PacketCase &tc : packet_cases) {
        SCOPED_TRACE(tc.size);
        AVPacket pkt;
        // A recognisable fill: a 32-bit int field nobody writes reads as 0x77777777 afterwards.
        memset(&pkt, 0x77, sizeof pkt);
        EXPECT_EQ(av_new_packet(&pkt, tc.size), tc.expected);
        if (tc.expected < 0) {
            // Refused before anything was touched.
            EXPECT_EQ(pkt.size, 0x77777777);
            // A refused packet still holds fill bytes in its data and destruct pointers, so it
            // must not reach av_free_packet.
            continue;
        }
        EXPECT_EQ(pkt.pts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.dts, AV_NOPTS_VALUE);
        EXPECT_EQ(pkt.stream_index, 0);
        EXPECT_EQ(pkt.flags, 0);
        EXPECT_EQ(pkt.pos, -1);
        EXPECT_EQ(pkt.destruct, av_destruct_packet);
        ASSERT_NE(pkt.data, nullptr);
        EXPECT_EQ(pkt.size, tc.size);
        // Fills exactly size bytes with a non-zero value before the padding is checked, so zeros
        // right behind them show that the padding starts at data + size.
        memset(pkt.data, 0xee, static_cast<size_t>(tc.size));
        for (int i = 0; i < FF_INPUT_BUFFER_PADDING_SIZE; i++)
            EXPECT_EQ(pkt.data[tc.size + i], 0) << "padding byte " << i;
        av_free_packet(&pkt);
        EXPECT_EQ(pkt.data, nullptr);
        EXPECT_EQ(pkt.size, 0);
    }
}

TEST(RuntimePackets, InitPacketSetsTimestampsAndLeavesThePayload)
{
    AVPacket pkt;
    memset(&pkt, 0x77, sizeof pkt);
    // Holds the fill pattern as a pointer value, which is compared later but never dereferenced.
    uint8_t *const untouched = pkt.data;
    av_init_packet(&pkt);
    EXPECT_EQ(pkt.pts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt.dts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt.pos, -1);
    EXPECT_EQ(pkt.duration, 0);
    EXPECT_EQ(pkt.flags, 0);
    EXPECT_EQ(pkt.stream_index, 0);
    // This destructor makes the av_free_packet call below possible: it clears data and size
    // without releasing memory, and data is no real allocation here.
    EXPECT_EQ(pkt.destruct, av_destruct_packet_nofree);
    EXPECT_EQ(pkt.data, untouched);
    EXPECT_EQ(pkt.size, 0x77777777);
    av_free_packet(&pkt);
    EXPECT_EQ(pkt.data, nullptr);
    EXPECT_EQ(pkt.size, 0);
}

}  // namespace
