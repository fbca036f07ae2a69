// The host session over FLAC streams served from memory, with the plug-in
// linked in: exact starts at low, common and very high sample rates on
// seekable and streamed inputs and on streams without a declared length, all
// against libFLAC's own decode; and failures that are never taken for the end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "ffmpeg_api.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "host_session.h"
#include "reference_decoder.h"
#include "session_fixture.h"
#include "stopping_streams.h"

namespace {

using host_session::ErrorKind;
using host_session::PcmBlock;
using host_session::Session;
using host_session::Status;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

using session_fixture::Drained;
using session_fixture::MemoryInput;
using session_fixture::read_to_end;
using session_fixture::register_plugin;

// round(numerator / denominator × rate), halves up, in integers.
uint64_t rounded_sample(uint64_t numerator, uint64_t denominator, unsigned rate)
{
    // Doubling both sides keeps the added half whole. For 123,457 us at 8,000 Hz: (1,975,312,000 +
    // 1,000,000) / 2,000,000 = 988.156, cut to 988, as 987.656 rounds. The largest product in
    // these tests, 2 × 777,777 × 384,000, is far below 2^64.
    return (2 * numerator * rate + denominator) / (2 * denominator);
}

// How the stream is served and what it declares. The last kind is served seekable like the first,
// but its STREAMINFO is left without the total.
enum class Input { seekable, streamed, without_length };

struct StartCase {
    const char *name;
    unsigned rate, blocksize;
    // Must exceed the largest target, 777,777 us at this rate, or the test stops at its range
    // check: 34,300 of 40,000 samples at 44,100 Hz.
    uint64_t samples;
    Input input;
};
using test_fixtures::operator<<;

class SessionStart : public testing::TestWithParam<StartCase> {};

// Starts at targets that a 1/90,000 s time base would miss by a sample or
// more (several per rate), then a second start further back.
TEST_P(SessionStart, BeginsAtTheRoundedSampleAsLibflacDecodesIt)
{
    const StartCase &c = GetParam();
    FixtureParams params = params_of(2, 16, c.rate, c.blocksize, c.samples);
    // Without the rewrite the header keeps no total, and the session must report total_known as
    // false.
    params.rewrite_streaminfo = c.input != Input::without_length;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const test_fixtures::ReferenceDecode reference = test_fixtures::reference_decode(flac);
    ASSERT_TRUE(reference.ok);
    // Ties the fixture to the case: a reference of another length would make the offsets and end
    // positions below meaningless.
    ASSERT_EQ(reference.samples, c.samples);
    const MemoryInput input(flac, c.input == Input::streamed);

    // Seconds as exact fractions: n / 1,000,000.
    const uint64_t micro_seconds[] = {0, 1, 11, 123457, 333333, 500001, 777777};
    // Each target gets a new session, so its seek is the first move in the stream. That lets the
    // same loop serve streamed inputs, which cannot go back.
    for (const uint64_t us : micro_seconds) {
        const uint64_t target = rounded_sample(us, 1000000, c.rate);
        // A target at or past the end would be refused by the seek, or fail at the read, and would
        // test something else.
        ASSERT_LT(target, c.samples);
        Session session;
        const Status opened = session.open(input.url(), "flac_decore");
        ASSERT_TRUE(opened.ok()) << host_session::status_facts(opened);
        // An input without a length still counts as seekable; only the streamed one does not.
        EXPECT_EQ(session.info().seekable, c.input != Input::streamed);
        EXPECT_EQ(session.info().total_known, c.input != Input::without_length);
        const Status sought = session.seek(target);
        ASSERT_TRUE(sought.ok()) << host_session::status_facts(sought);
        const Drained drained = read_to_end(session);
        ASSERT_TRUE(drained.status.ok()) << us << " us: " << host_session::status_facts(drained.status);
        ASSERT_FALSE(drained.first_samples.empty());
        // The first block must begin at the target itself, not at the start of the frame that
        // holds it.
        EXPECT_EQ(drained.first_samples.front(), target) << us << " us";
        // Two channels of 16 bits make 4 bytes per sample, so sample 988 begins at byte 3,952 of
        // the reference.
        const size_t offset = static_cast<size_t>(target) * 4;
        // The size has its own check because std::equal stops at the end of the drained bytes and
        // would pass a decode that lost its tail.
        EXPECT_EQ(drained.pcm.size(), reference.pcm.size() - offset) << us << " us";
        EXPECT_TRUE(std::equal(drained.pcm.begin(), drained.pcm.end(), reference.pcm.begin() + offset))
            << us << " us at " << c.rate << " Hz";
        // The position counts from the start of the stream, not from the seek target, so it ends
        // at the full length whatever the start was.
        EXPECT_EQ(session.position(), c.samples);
        EXPECT_TRUE(session.at_end());
    }
}

// The same three rates run seekable and streamed, and two of them without a length. Each stream
// lasts longer than the last target: at 384,000 Hz that is sample 298,666 of 320,000.
INSTANTIATE_TEST_SUITE_P(
    Rates, SessionStart,
    testing::Values(StartCase{"Rate8000", 8000, 1024, 9000, Input::seekable},
                    StartCase{"Rate44100", 44100, 4096, 40000, Input::seekable},
                    StartCase{"Rate384000", 384000, 4096, 320000, Input::seekable},
                    StartCase{"Rate8000Streamed", 8000, 1024, 9000, Input::streamed},
                    StartCase{"Rate44100Streamed", 44100, 4096, 40000, Input::streamed},
                    StartCase{"Rate384000Streamed", 384000, 4096, 320000, Input::streamed},
                    StartCase{"Rate44100WithoutLength", 44100, 4096, 40000, Input::without_length},
                    StartCase{"Rate384000WithoutLength", 384000, 4096, 320000, Input::without_length}),
    test_fixtures::CaseName());

// Reads from sample 9,000 to the end, then asks for sample 100. The seekable input must deliver
// the stream again from there; the streamed one must refuse with a kind of its own.
TEST(SessionStart, GoingBackOnASeekableInputAndNotOnAStreamedOne)
{
    const FixtureParams params = params_of(1, 16, 22050, 1152, 12000);
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const test_fixtures::ReferenceDecode reference = test_fixtures::reference_decode(flac);
    ASSERT_TRUE(reference.ok);
    for (const bool streamed : {false, true}) {
        const MemoryInput input(flac, streamed);
        Session session;
        ASSERT_TRUE(session.open(input.url(), "flac_decore").ok());
        // Sample 9,000 lies inside a frame: seven frames of 1,152 end at 8,064, so 936 samples
        // have to be dropped before the first one delivered.
        ASSERT_TRUE(session.seek(9000).ok());
        Drained drained = read_to_end(session);
        ASSERT_TRUE(drained.status.ok()) << host_session::status_facts(drained.status);
        // Mono 16-bit samples take 2 bytes, hence the factor of 2 in the offsets here, where the
        // stereo tests use 4.
        EXPECT_TRUE(std::equal(drained.pcm.begin(), drained.pcm.end(), reference.pcm.begin() + 9000 * 2));

        // The session stands at its end here, so this also checks that an end already reached does
        // not hold after a successful seek.
        const Status back = session.seek(100);
        if (streamed) {
            EXPECT_EQ(back.kind, ErrorKind::cannot_go_back) << host_session::status_facts(back);
            continue;
        }
        ASSERT_TRUE(back.ok()) << host_session::status_facts(back);
        drained = read_to_end(session);
        ASSERT_TRUE(drained.status.ok()) << host_session::status_facts(drained.status);
        EXPECT_EQ(drained.pcm.size(), reference.pcm.size() - 100 * 2);
        EXPECT_TRUE(std::equal(drained.pcm.begin(), drained.pcm.end(), reference.pcm.begin() + 100 * 2));
    }
}

// An observed open shows each byte it reads at its place in the input, on
// seekable and streamed inputs alike (short reads too), from the first byte
// through the metadata; the reads after the open are not shown, and the
// decode is the one an unobserved open gives.
TEST(SessionOpen, AnObserverSeesTheBytesTheOpenReadsWhereTheyLie)
{
    FixtureParams params = params_of(2, 16, 44100, 1152, 200000);
    params.tags = {"TITLE=observed"};
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const test_fixtures::ReferenceDecode reference = test_fixtures::reference_decode(flac);
    ASSERT_TRUE(reference.ok);
    for (const bool streamed : {false, true}) {
        for (const int max_read : {0, 777}) {
            SCOPED_TRACE(std::string(streamed ? "streamed" : "seekable") + ", reads of at most " +
                         std::to_string(max_read));
            register_plugin();
            auto file = std::make_shared<test_fixtures::MemoryFile>();
            file->data = flac;
            file->streamed = streamed;
            file->max_read = max_read;
            const std::string name = test_fixtures::register_memory_file(file);
            // One mark per byte of the file. Marks, unlike a count, do not depend on the order of
            // the reads, and a byte read twice does no harm.
            std::vector<char> seen(flac.size(), 0);
            bool misplaced = false;
            Session session;
            const Status opened = session.open(
                host_session::RuntimeUrl{name}, "", [&](uint64_t offset, const uint8_t *bytes, size_t size) {
                    // Once true it stays true, so one wrong report among many is enough. The range
                    // test comes before std::equal, which would otherwise read past the end of the
                    // file's bytes.
                    misplaced = misplaced || offset + size > flac.size() ||
                                !std::equal(bytes, bytes + size, flac.begin() + static_cast<long>(offset));
                    // A report that runs past the file has already set misplaced; marking it too
                    // would write outside the vector.
                    if (offset + size <= flac.size())
                        std::fill(seen.begin() + static_cast<long>(offset),
                                  seen.begin() + static_cast<long>(offset + size), 1);
                });
            ASSERT_TRUE(opened.ok()) << status_facts(opened);
            EXPECT_FALSE(misplaced);
            const size_t metadata_end = test_fixtures::frames_offset(flac);
            // Looks for the first unmarked byte ahead of the audio frames. Getting the end of that
            // range back means that the open showed the whole metadata, with no gap.
            EXPECT_EQ(std::find(seen.begin(), seen.begin() + static_cast<long>(metadata_end), 0),
                      seen.begin() + static_cast<long>(metadata_end));
            // Kept from before the decode and compared after it: a packet read that reached the
            // observer with a byte not yet marked would make the two differ.
            const std::vector<char> seen_by_open = seen;
            const Drained drained = read_to_end(session);
            ASSERT_TRUE(drained.status.ok()) << status_facts(drained.status);
            EXPECT_TRUE(drained.pcm == reference.pcm);
            EXPECT_TRUE(seen == seen_by_open);
            // Closed by hand because the destructor would run only at the end of the scope, after
            // the file's name had been unregistered.
            session.close();
            test_fixtures::unregister_memory_file(name);
        }
    }
}

// The observer travels with its own open: a file whose name begins as an
// observed URL does is that file, with or without an observer, and never the
// file its name's tail names.
TEST(SessionOpen, APathNamedAsAnObservedUrlIsAFile)
{
    av_register_all();  // the file protocol
    register_plugin();
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/observed_name_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The working folder belongs to the whole process, so the test keeps the old one and goes back
    // to it for the tests that follow.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    // The two files differ in rate and channels, so the sample rate alone tells which one was
    // opened: 8,000 Hz for the full name, 44,100 Hz for its tail.
    const std::vector<uint8_t> named = test_fixtures::make_flac(params_of(1, 16, 8000, 1024, 3000));
    const std::vector<uint8_t> tail = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 3000));
    const std::string name = "observed:0x1:in.flac";
    ASSERT_TRUE(test_fixtures::write_file(name, named));
    ASSERT_TRUE(test_fixtures::write_file("in.flac", tail));
    for (const bool observed : {false, true}) {
        SCOPED_TRACE(observed ? "observed" : "not observed");
        std::vector<uint8_t> seen;
        const host_session::ByteObserver observer = [&seen](uint64_t offset, const uint8_t *bytes,
                                                            size_t size) {
            // Takes a report only when it continues what is already held, so seen stays an
            // unbroken run from byte 0 even if the open reads some part twice or jumps ahead.
            if (offset == seen.size())
                seen.insert(seen.end(), bytes, bytes + size);
        };
        Session session;
        const Status opened = observed ? session.open(name, "", observer) : session.open(name);
        ASSERT_TRUE(opened.ok()) << status_facts(opened);
        EXPECT_EQ(session.info().sample_rate, 8000);
        if (observed) {
            // Stops the test if fewer bytes were seen, because the comparison below reads 42 from
            // seen without looking at its size.
            ASSERT_GE(seen.size(), 42u);
            EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + 42, named.begin()));
        }
    }
    // Both names are relative, so they are removed before the return to the old folder, and rmdir
    // comes last because it takes only an empty folder.
    remove(name.c_str());
    remove("in.flac");
    ASSERT_EQ(chdir(previous), 0);
    rmdir(folder);
}

// The session puts the stream in a time base of one sample; the stream's
// length goes with it, exact at rates on both sides of the demuxer's 90 kHz.
TEST(SessionOpen, TheStreamsDurationFollowsItIntoSamples)
{
    // The odd lengths show a detour through 90 kHz ticks: 200,003 samples at 192,000 Hz are
    // 93,751.4 ticks, and 93,751 ticks come back as 200,002 samples, one too few.
    const struct {
        unsigned sample_rate;
        uint64_t samples;
        bool declared;
    } cases[] = {{8000, 12345, true}, {44100, 40001, true}, {192000, 200003, true}, {44100, 40001, false}};
    for (const auto &c : cases) {
        FixtureParams params = params_of(2, 16, c.sample_rate, 4096, c.samples);
        params.rewrite_streaminfo = c.declared;
        const MemoryInput input(test_fixtures::make_flac(params), false);
        Session session;
        ASSERT_TRUE(session.open(input.url(), "flac_decore").ok());
        const AVStream *st = session.stream();
        EXPECT_EQ(st->time_base.den, static_cast<int>(c.sample_rate));
        // Without a declared total the duration must stay unknown; a zero or an estimate would
        // fail here.
        EXPECT_EQ(st->duration, c.declared ? static_cast<int64_t>(c.samples) : AV_NOPTS_VALUE)
            << c.sample_rate << " Hz";
    }
}

struct PastEndCase {
    const char *name;
    Input input;
    uint64_t beyond;    // samples past the last one
    ErrorKind at_seek;  // none: the seek is taken and the read fails
};
class SessionPastEnd : public testing::TestWithParam<PastEndCase> {};

// Runs in two stages. Where the length is declared the seek itself must refuse; where it is not,
// the seek succeeds and the first read has to find that the target does not exist.
TEST_P(SessionPastEnd, IsRefusedAndNoSampleIsDelivered)
{
    const PastEndCase &c = GetParam();
    FixtureParams params = params_of(2, 16, 8000, 1024, 6000);
    params.rewrite_streaminfo = c.input != Input::without_length;
    const MemoryInput input(test_fixtures::make_flac(params), c.input == Input::streamed);
    Session session;
    ASSERT_TRUE(session.open(input.url(), "flac_decore").ok());
    // Samples count from 0, so 6,000 is already the first one that is not there, and a beyond of 0
    // tests the exact limit.
    const Status sought = session.seek(6000 + c.beyond);
    EXPECT_EQ(sought.kind, c.at_seek) << host_session::status_facts(sought);
    // A refused seek ends the case; what follows concerns only the inputs without a length.
    if (!sought.ok())
        return;
    PcmBlock block;
    const Status read = session.read(block);
    EXPECT_EQ(read.kind, ErrorKind::past_end) << host_session::status_facts(read);
    EXPECT_EQ(block.samples, 0u);
    // Reading again must not turn the failure into an empty but successful block, which a caller
    // would take for a clean end.
    EXPECT_EQ(session.read(block).kind, ErrorKind::past_end) << "a failure stays";
}

// AtTheRealEndWithoutLength is the narrow case: all 6,000 samples decode and none is left, yet it
// must be reported as past_end and not as an ordinary end.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SessionPastEnd,
    testing::Values(PastEndCase{"AtTheDeclaredEnd", Input::seekable, 0, ErrorKind::past_end},
                    PastEndCase{"PastTheDeclaredEnd", Input::seekable, 100000, ErrorKind::past_end},
                    PastEndCase{"StreamedAtTheEnd", Input::streamed, 0, ErrorKind::past_end},
                    PastEndCase{"AtTheRealEndWithoutLength", Input::without_length, 0, ErrorKind::none},
                    PastEndCase{"PastTheRealEndWithoutLength", Input::without_length, 5000, ErrorKind::none}),
    test_fixtures::CaseName());

// Streams that stop before their declared end: cut, or changing channel
// count, rate or depth part-way.
class SessionStop : public testing::TestWithParam<test_fixtures::StoppingStream> {};

TEST_P(SessionStop, IsAFailureWithAndWithoutAStart)
{
    const std::vector<uint8_t> flac = GetParam().make();
    // 0 reads up to the fault without a seek; 5,000 makes the session find its place first, so the
    // fault may be met on the way there.
    for (const uint64_t start : {uint64_t(0), uint64_t(5000)}) {
        const MemoryInput input(flac, false);
        Session session;
        const Status opened = session.open(input.url(), "flac_decore");
        ASSERT_TRUE(opened.ok()) << host_session::status_facts(opened);
        // The checks below compare the position with the declared total, which means something
        // only if the total is known.
        ASSERT_TRUE(session.info().total_known);
        if (start > 0) {
            const Status sought = session.seek(start);
            // The seek may already meet the fault. That counts as a failure reported, and there is
            // nothing left to read, so the loop goes on to the next start.
            if (!sought.ok()) {
                EXPECT_NE(sought.kind, ErrorKind::none);
                continue;
            }
        }
        const Drained drained = read_to_end(session);
        EXPECT_FALSE(drained.status.ok()) << "start " << start << ": ended cleanly at " << session.position();
        // The expected kind follows from the stream's name: "Cut" must give cut_short and any
        // other name format_change. A new stream in the table that stops for another reason needs
        // its own branch here.
        const bool cut = std::string(GetParam().name) == "Cut";
        EXPECT_EQ(drained.status.kind, cut ? ErrorKind::cut_short : ErrorKind::format_change)
            << host_session::status_facts(drained.status);
        EXPECT_LT(session.position(), session.info().total_samples);
        // A stream that stopped early must not look finished to a caller that asks at_end instead
        // of reading the status.
        EXPECT_FALSE(session.at_end());
        PcmBlock block;
        EXPECT_EQ(session.read(block).kind, drained.status.kind) << "a failure stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SessionStop, testing::ValuesIn(test_fixtures::kStoppingStreams),
                         test_fixtures::CaseName());

// Each row opens bytes that are no FLAC stream and checks the whole status: kind, call, format
// named and system error. With a format forced, its header reader fails and is named; an unknown
// format name is itself the fact reported.
TEST(SessionOpen, FailuresAreKindsWithTheirFacts)
{
    register_plugin();
    const std::vector<uint8_t> small(600, 'x');
    std::vector<uint8_t> not_flac(5000, 'x');
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *format;
        ErrorKind kind;
        const char *format_fact;  // the format the failure names
    } cases[] = {
        {"SmallNotFlac", small, "", ErrorKind::not_recognised, ""},
        {"NotFlacForced", not_flac, "flac_decore", ErrorKind::bad_header, "flac_decore"},
        {"EmptyForced", {}, "flac_decore", ErrorKind::bad_header, "flac_decore"},
        {"UnknownFormat", not_flac, "no_such_format", ErrorKind::unknown_format, "no_such_format"},
    };
    for (const auto &c : cases) {
        const MemoryInput input(c.bytes, false);
        Session session;
        const Status status = session.open(input.url(), c.format);
        EXPECT_EQ(status.kind, c.kind) << c.name << ": " << host_session::status_facts(status);
        EXPECT_EQ(status.call, host_session::Call::open) << c.name;
        EXPECT_EQ(status.format, c.format_fact) << c.name;
        EXPECT_EQ(status.system_error, 0) << c.name << ": the bytes read cleanly";
        // After a failed open the session must count as closed, not half open.
        EXPECT_FALSE(session.is_open()) << c.name;
    }
    Session session;
    EXPECT_EQ(session.open("/nonexistent/file.flac").kind, ErrorKind::no_such_file);
}

// read_more gathers into one buffer exactly what read() delivers block by
// block, after what the buffer held: from a start inside a frame (whose
// first samples the session drops) and up to a failure, which adds nothing.
TEST(SessionReadMore, GathersWhatReadDeliversAfterWhatTheBufferHeld)
{
    // Seven bytes are not a whole number of 4-byte samples, so the gathered audio starts off a
    // sample boundary, and code that assumed an aligned or empty buffer would show.
    const std::vector<uint8_t> held = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<uint8_t> clean = test_fixtures::make_flac(params_of(2, 16, 44100, 4096, 20000));
    const std::vector<uint8_t> cut = test_fixtures::kStoppingStreams[0].make();
    // The cut stream is picked by its place in a shared table; this check fails if the table is
    // reordered.
    ASSERT_STREQ(test_fixtures::kStoppingStreams[0].name, "Cut");
    // Pointers let the loop tell the two streams apart later by address.
    for (const std::vector<uint8_t> *flac : {&clean, &cut}) {
        for (const uint64_t start : {uint64_t(0), uint64_t(5000)}) {
            const MemoryInput input(*flac, false);
            Drained drained;
            {
                // The inner scope ends this session before the second one opens the same input,
                // and leaves only what was drained.
                Session by_blocks;
                ASSERT_TRUE(by_blocks.open(input.url(), "flac_decore").ok());
                ASSERT_TRUE(by_blocks.seek(start).ok());
                // For the cut stream this holds the samples before the fault and the failure
                // itself; both are compared below.
                drained = read_to_end(by_blocks);
            }
            Session gathering;
            ASSERT_TRUE(gathering.open(input.url(), "flac_decore").ok());
            ASSERT_TRUE(gathering.seek(start).ok());

            PcmBlock block;
            block.bytes = held;
            Status status;
            std::vector<uint64_t> first_samples;
            // The bound keeps a read_more that neither ends nor fails from hanging the test.
            for (int reads = 0; reads < 100000; ++reads) {
                const size_t before = block.bytes.size();
                status = gathering.read_more(block);
                // A clean end is an ok status with zero samples, a failure is a status that is not
                // ok; both stop the loop, and both must leave the buffer at its old size.
                if (!status.ok() || block.samples == 0) {
                    EXPECT_EQ(block.bytes.size(), before) << "an end or a failure adds nothing";
                    break;
                }
                // Here samples counts what this call added, while bytes holds everything gathered
                // so far, so the growth is what has to match.
                EXPECT_EQ(block.bytes.size() - before, block.samples * 4);
                first_samples.push_back(block.first_sample);
            }
            const bool is_cut = flac == &cut;
            EXPECT_EQ(status.kind, drained.status.kind) << "start " << start;
            EXPECT_EQ(status.ok(), !is_cut);
            // Equal lists mean that read_more cuts the stream into blocks at the same samples as
            // read, also after a start at 5,000, which is 904 samples into the clean stream's
            // second frame.
            EXPECT_EQ(first_samples, drained.first_samples) << "start " << start;
            // Asserted, not just expected, because the comparisons below walk the held bytes and
            // the drained bytes through this buffer and rely on its size.
            ASSERT_EQ(block.bytes.size(), held.size() + drained.pcm.size()) << "start " << start;
            EXPECT_TRUE(std::equal(held.begin(), held.end(), block.bytes.begin()));
            EXPECT_TRUE(std::equal(drained.pcm.begin(), drained.pcm.end(), block.bytes.begin() + held.size()))
                << "start " << start << (is_cut ? ", cut" : "");
        }
    }
}

}  // namespace
