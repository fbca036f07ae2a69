// read_in_segments driven by scripted sessions: a stream in blocks, damage,
// refused seeks, opens that fail, a consumer that stops. Whatever the
// threads do, the PCM comes in stream order, exactly as one pass gives it,
// and the read ends where one pass ends.
#include <errno.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "pcm_source.h"

namespace {

using host_session::ErrorKind;
using host_session::PcmBlock;
using host_session::Status;

// Mono, 16 bits; sample i holds a value made from i, so a sample out of
// place or twice is seen.
uint16_t value_at(uint64_t sample)
{
    return static_cast<uint16_t>(sample * 31 + 7);
}

std::vector<uint8_t> pcm_between(uint64_t first, uint64_t end)
{
    std::vector<uint8_t> pcm;
    for (uint64_t i = first; i < end; ++i) {
        pcm.push_back(static_cast<uint8_t>(value_at(i) & 0xFF));
        pcm.push_back(static_cast<uint8_t>(value_at(i) >> 8));
    }
    return pcm;
}

// What every session of one input reads, and what they did.
struct Script {
    uint64_t total = 600000;
    uint64_t block = 4096;                  // a read delivers the rest of a block, as a frame
    std::set<uint64_t> damaged;             // the block holding one fails, in every session
    std::set<uint64_t> damaged_after_seek;  // fails only in a session that sought
    std::set<uint64_t> refused_seeks;       // seek targets the format refuses
    // A seek to a sample at or past `numbered_ahead_from` lands on what one
    // pass reads `numbered_ahead_by` samples later, as in a stream whose
    // frames there are numbered unlike their count.
    uint64_t numbered_ahead_from = UINT64_MAX;
    uint64_t numbered_ahead_by = 0;
    // Descriptors for one open at a time, memory for one session at a time:
    // an open or a session beside another fails.
    bool one_open_at_a_time = false;
    bool one_session_at_a_time = false;
    std::atomic<int> open{0}, sessions{0};
};

Status failure(ErrorKind kind)
{
    Status status;
    status.kind = kind;
    return status;
}

class ScriptedSession : public SegmentSession {
public:
    explicit ScriptedSession(Script &script, bool counted = false) : script_(script), counted_(counted)
    {
        info_.sample_rate = 44100;
        info_.channels = 1;
        info_.bits_per_sample = 16;
        info_.bytes_per_sample = 2;
        info_.total_known = true;
        info_.total_samples = script.total;
        info_.seekable = true;
    }

    ~ScriptedSession() override
    {
        if (open_)
            --script_.open;
        if (counted_)
            --script_.sessions;
    }

    Status open() override
    {
        if (!open_ && script_.open.fetch_add(1) > 0 && script_.one_open_at_a_time) {
            --script_.open;
            Status refused = failure(ErrorKind::cannot_open);
            refused.system_error = EMFILE;
            return refused;
        }
        open_ = true;
        position_ = 0;
        shift_ = 0;
        sought_ = false;
        failed_ = Status();
        return Status();
    }
    bool is_open() const override { return open_; }
    const host_session::StreamInfo &info() const override { return info_; }

    Status read(PcmBlock &block) override
    {
        if (!failed_.ok())
            return failed_;
        const uint64_t block_start = position_ - position_ % script_.block;
        const uint64_t end = std::min(block_start + script_.block, script_.total);
        if (damaged_in(block_start, end)) {
            failed_ = failure(ErrorKind::damaged_data);
            return failed_;
        }
        block.first_sample = position_;
        block.samples = end > position_ ? end - position_ : 0;
        block.bytes = pcm_between(position_ + shift_, position_ + shift_ + block.samples);
        position_ += block.samples;
        return Status();
    }
    Status seek(uint64_t sample) override
    {
        if (sample >= script_.total)
            return failure(ErrorKind::past_end);
        if (script_.refused_seeks.count(sample))
            return failure(ErrorKind::seek_failed);
        position_ = sample;
        shift_ = sample >= script_.numbered_ahead_from ? script_.numbered_ahead_by : 0;
        sought_ = true;
        return Status();
    }
    Status skip_to(uint64_t sample) override
    {
        PcmBlock block;
        while (position_ < sample) {
            const Status status = read(block);
            if (!status.ok())
                return status;
        }
        position_ = sample;
        return Status();
    }
    uint64_t position() const override { return position_; }
    void limit_reading(uint64_t) override {}

private:
    bool damaged_in(uint64_t first, uint64_t end) const
    {
        auto in = [&](const std::set<uint64_t> &samples) {
            const auto at = samples.lower_bound(first);
            return at != samples.end() && *at < end;
        };
        return in(script_.damaged) || (sought_ && in(script_.damaged_after_seek));
    }

    Script &script_;
    bool counted_;  // in script_.sessions
    host_session::StreamInfo info_;
    bool open_ = false;
    bool sought_ = false;
    uint64_t position_ = 0;
    uint64_t shift_ = 0;  // since the last seek
    Status failed_;
};

struct Read {
    SourceEnd end;
    std::vector<uint8_t> pcm;
    int calls = 0;
    int calls_after_refusal = 0;
};

// Reads [first, until) of `script` in segments for `threads` threads; the
// consumer refuses its `refuse_at`th call (0: never).
Read read_segments(Script &script, uint64_t first, uint64_t until, int threads, int refuse_at = 0)
{
    SegmentedInput input;
    input.info = ScriptedSession(script).info();
    input.first = first;
    input.until = until;
    input.threads = threads;
    input.starts =
        segment_starts(first, std::min(until, script.total), threads, in_order_segment_samples(1, 2));
    EXPECT_GT(input.starts.size(), 4u) << "the case is cut into segments";
    const SegmentSessions sessions = [&script]() -> std::unique_ptr<SegmentSession> {
        if (script.sessions.fetch_add(1) > 0 && script.one_session_at_a_time) {
            --script.sessions;
            throw std::bad_alloc();
        }
        return std::make_unique<ScriptedSession>(script, true);
    };
    Read read;
    bool refused = false;
    read.end = read_in_segments(input, sessions, nullptr, [&](std::vector<uint8_t> &pcm) {
        ++read.calls;
        if (refused)
            ++read.calls_after_refusal;
        if (read.calls == refuse_at) {
            refused = true;
            return false;
        }
        read.pcm.insert(read.pcm.end(), pcm.begin(), pcm.end());
        return true;
    });
    return read;
}

uint64_t block_of(const Script &script, uint64_t sample)
{
    return sample - sample % script.block;
}

// A scripted input whose reading ends cleanly: every sample once, in order.
TEST(ReadInSegments, WholeAndInOrder)
{
    const struct {
        const char *name;
        void (*arrange)(Script &);
    } cases[] = {
        {"Plain", [](Script &) {}},
        // The segment before reads on through one that cannot start there.
        {"RefusedSeeks",
         [](Script &s) {
             const std::vector<uint64_t> starts =
                 segment_starts(0, s.total, 4, in_order_segment_samples(1, 2));
             s.refused_seeks = {starts[2] - 1, starts[3] - 1, starts.back() - 1};
         }},
        // Segments that cannot open cost parallelism only; the first, refused
        // beside the others, is decoded again alone.
        {"OneOpenAtATime", [](Script &s) { s.one_open_at_a_time = true; }},
        {"OneSessionAtATime", [](Script &s) { s.one_session_at_a_time = true; }},
        // Damage a seek's decode meets but one pass does not: the file is
        // decoded again in one pass, and nothing handed on twice.
        {"DamageOnlyAfterASeek",
         [](Script &s) {
             s.damaged_after_seek = {300000, 500000};
         }},
        // Seeks past a sample read other samples than one pass: the segments
        // there disagree with the ones before them, and one pass decodes on.
        {"SoughtFramesNumberedUnlikeTheirCount",
         [](Script &s) {
             s.numbered_ahead_from = 300000;
             s.numbered_ahead_by = 1000;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.arrange(script);
        const Read read = read_segments(script, 0, UINT64_MAX, 4);
        EXPECT_TRUE(read.end.status.ok()) << host_session::status_facts(read.end.status);
        EXPECT_EQ(read.end.position, script.total);
        EXPECT_FALSE(read.end.consumer_stopped);
        EXPECT_EQ(read.pcm.size(), script.total * 2);
        EXPECT_TRUE(read.pcm == pcm_between(0, script.total));
        EXPECT_GE(read.end.sessions_decoding, 1u);
        EXPECT_LE(read.end.sessions_decoding,
                  segment_starts(0, script.total, 4, in_order_segment_samples(1, 2)).size());
        EXPECT_EQ(script.open.load(), 0) << "every session closed";
        EXPECT_EQ(script.sessions.load(), 0);
    }
}

TEST(ReadInSegments, FromStartToUntil)
{
    Script script;
    const Read read = read_segments(script, 100001, 500003, 3);
    EXPECT_TRUE(read.end.status.ok());
    EXPECT_EQ(read.end.position, 500003u);
    EXPECT_TRUE(read.pcm == pcm_between(100001, 500003));
}

// Damage ends the read where one pass meets it: its failure, its position
// (the damaged block's first sample), and nothing past it handed on. Of two,
// the earlier stands, whichever segment met its own first.
TEST(ReadInSegments, EndsAtTheEarliestFailure)
{
    const std::vector<uint64_t> starts = segment_starts(0, Script().total, 4, in_order_segment_samples(1, 2));
    const struct {
        const char *name;
        std::set<uint64_t> damaged;
        uint64_t earliest;
    } cases[] = {
        {"InTheFirstSegment", {5000}, 5000},
        {"InALaterSegment", {starts[3] + 10000}, starts[3] + 10000},
        {"AtASegmentsFirstSample", {starts[2]}, starts[2]},
        {"JustBeforeASegment", {starts[4] - 1}, starts[4] - 1},
        {"InTheLastBlock", {599999}, 599999},
        {"TwoSegmentsDamaged", {starts[5] + 7, starts[2] + 3}, starts[2] + 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.damaged = c.damaged;
        const Read read = read_segments(script, 0, UINT64_MAX, 4);
        EXPECT_EQ(read.end.status.kind, ErrorKind::damaged_data);
        EXPECT_FALSE(read.end.consumer_stopped);
        const uint64_t stop = block_of(script, c.earliest);
        EXPECT_EQ(read.end.position, stop);
        EXPECT_EQ(read.pcm.size(), stop * 2);
        EXPECT_TRUE(read.pcm == pcm_between(0, stop));
    }
}

// A consumer that refuses stops the read: no call after, and what it took
// is the stream's beginning.
TEST(ReadInSegments, StopsWhenTheConsumerRefuses)
{
    for (const int refuse_at : {1, 2, 7}) {
        SCOPED_TRACE(refuse_at);
        Script script;
        const Read read = read_segments(script, 0, UINT64_MAX, 4, refuse_at);
        EXPECT_TRUE(read.end.consumer_stopped);
        EXPECT_EQ(read.calls, refuse_at);
        EXPECT_EQ(read.calls_after_refusal, 0);
        EXPECT_TRUE(read.pcm == pcm_between(0, read.pcm.size() / 2));
        EXPECT_LT(read.pcm.size(), script.total * 2);
    }
}

}  // namespace
