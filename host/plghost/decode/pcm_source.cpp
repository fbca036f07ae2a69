#include "pcm_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "failure_words.h"
#include "mul_div.h"
#include "ordered_pool.h"
#include "shared_input.h"

namespace {

using host_session::Call;
using host_session::ErrorKind;
using host_session::PcmBlock;
using host_session::Session;
using host_session::Status;

// A seek's reading: libFLAC's search reads a frame or two at each of about
// log2(file size / frame size) places, through the host's 32 KiB buffer.
constexpr uint64_t kSeekReadFloor = 256 << 10;
constexpr uint64_t kSeekReadPerDoubling = 32 << 10;
// A later segment's seek starts this many samples before its first: the
// segment before decodes them too, and where the two disagree the seek read
// the stream otherwise than one pass (frames numbered unlike their count,
// as behind a short frame of a fixed-block stream).
constexpr uint64_t kOverlapSamples = 64;

uint64_t frame_bytes(const host_session::StreamInfo &info)
{
    return static_cast<uint64_t>(std::max(info.channels, 1)) * static_cast<uint64_t>(info.bytes_per_sample);
}

Status out_of_memory()
{
    Status status;
    status.kind = ErrorKind::out_of_memory;
    return status;
}

// Whether a read right after a seek says the seek did not land on its
// target: a failure (the seek's, or one met before the target), or PCM
// that begins past it.
bool seek_missed(const Status &read, const PcmBlock &block, uint64_t target)
{
    return !read.ok() || (block.samples > 0 && block.first_sample > target);
}

// A Session as the segmented read and the one pass call it.
class SessionCalls : public SegmentSession {
public:
    explicit SessionCalls(Session &session) : session_(session) {}
    bool is_open() const override { return session_.is_open(); }
    const host_session::StreamInfo &info() const override { return session_.info(); }
    Status read(PcmBlock &block) override { return session_.read(block); }
    Status read_more(PcmBlock &block) override { return session_.read_more(block); }
    Status seek(uint64_t sample) override { return session_.seek(sample); }
    Status skip_to(uint64_t sample) override { return session_.skip_to(sample); }
    uint64_t position() const override { return session_.position(); }
    void limit_reading(uint64_t bytes) override { session_.limit_reading(bytes); }

protected:
    Session &session_;
};

// A segment's own session over the shared input.
class SharedInputSession : public SessionCalls {
public:
    SharedInputSession(const host_session::SharedInput &input, const std::string &format)
        : SessionCalls(own_), input_(input), format_(format)
    {}
    Status open() override { return session_.open(input_, format_); }

private:
    Session own_;
    const host_session::SharedInput &input_;
    const std::string &format_;
};

// The caller's session, opened again as the caller says.
class CallersSession : public SessionCalls {
public:
    CallersSession(Session &session, const Reopen &reopen) : SessionCalls(session), reopen_(reopen) {}
    Status open() override { return reopen_(session_); }

private:
    const Reopen &reopen_;
};

// Positions `session` (just opened) so that its next PCM begins at `first`
// and reads the first block into `block`: by the format's seek within
// `budget` bytes, else (when it `can_reopen`) from the stream's start. The
// answer is the first read's.
Status start_at(SegmentSession &session, uint64_t first, uint64_t budget, bool can_reopen, PcmBlock &block)
{
    if (first == 0)
        return session.read(block);
    session.limit_reading(budget);
    Status status = session.seek(first);
    if (status.ok())
        status = session.read(block);
    session.limit_reading(UINT64_MAX);
    if (status.kind == ErrorKind::past_end && status.call == Call::seek)
        return status;
    if (!seek_missed(status, block, first) || !session.info().seekable || !can_reopen)
        return status;
    const Status reopened = session.open();
    if (!reopened.ok())
        return reopened;
    status = session.skip_to(first);
    return status.ok() ? session.read(block) : status;
}

SourceEnd one_pass(SegmentSession &session, uint64_t first, uint64_t until, uint64_t seek_budget,
                   bool can_reopen, FileProgress *progress, const PcmConsumer &consume)
{
    SourceEnd end;
    PcmBlock block;
    end.status = start_at(session, first, seek_budget, can_reopen, block);
    for (;;) {
        end.position = session.position();
        if (!end.status.ok() || block.samples == 0)
            return end;
        const bool reached = block.first_sample + block.samples >= until;
        if (reached) {
            block.samples = block.first_sample >= until ? 0 : until - block.first_sample;
            block.bytes.resize(static_cast<size_t>(block.samples * frame_bytes(session.info())));
            end.position = until;
        }
        if (!block.bytes.empty() && !consume(block.bytes)) {
            end.consumer_stopped = true;
            return end;
        }
        if (progress)
            progress->add(block.samples);
        if (reached)
            return end;
        end.status = session.read(block);
    }
}

}  // namespace

Status SegmentSession::read_more(PcmBlock &block)
{
    PcmBlock more;
    const Status status = read(more);
    if (status.ok())
        block.bytes.insert(block.bytes.end(), more.bytes.begin(), more.bytes.end());
    block.first_sample = more.first_sample;
    block.samples = more.samples;
    return status;
}

uint64_t seek_read_budget(uint64_t file_bytes)
{
    uint64_t budget = kSeekReadFloor;
    for (uint64_t reach = 1 << 20; reach < file_bytes && reach < UINT64_MAX / 2; reach *= 2)
        budget += kSeekReadPerDoubling;
    return budget;
}

SourceEnd read_in_one_pass(Session &session, uint64_t first, uint64_t until, uint64_t seek_budget,
                           const Reopen &reopen, FileProgress *progress, const PcmConsumer &consume)
{
    CallersSession calls(session, reopen);
    return one_pass(calls, first, until, seek_budget, static_cast<bool>(reopen), progress, consume);
}

namespace {

// How a segment stands with the segment before it, which may have to read
// on through it.
enum class Start {
    waiting,   // no thread has taken it yet
    starting,  // its thread opens and seeks
    started,   // its first PCM is its first sample: it decodes its share
    missed,    // it could not start there: the segment before decodes it
    merged,    // the segment before took it over before its thread came
};

struct Segment {
    uint64_t first = 0;
    uint64_t end = 0;  // the next segment's first sample; the last one's is the input's `until`
    bool last = false;
    Start start = Start::waiting;
    size_t through = 0;        // the index of the last segment this one decodes
    std::vector<uint8_t> pcm;  // held until its turn (none for the first segment)
    // The kOverlapSamples before `first`, as this segment's seek read them.
    std::vector<uint8_t> overlap;
    Status status;
    uint64_t position = 0;  // where the decode ended
};

class SegmentedRead {
public:
    SegmentedRead(const SegmentedInput &input, const SegmentSessions &sessions, FileProgress *progress,
                  const PcmConsumer &consume)
        : input_(input), sessions_(sessions), progress_(progress), consume_(consume)
    {}

    SourceEnd run();

private:
    bool stopped(size_t index) const { return stop_after_.load() < index; }
    void lower_stop(size_t index);
    // The thread's part: the segment's start, then its decode.
    void work(size_t index);
    bool start_later_segment(SegmentSession &session, Segment &segment, PcmBlock &block);
    // The first segment hands its PCM on as it comes; a later one gathers
    // its own until its turn.
    void stream(SegmentSession &session, PcmBlock &block);
    void gather(size_t index, SegmentSession &session, PcmBlock &block);
    // At the end of `index`'s share: whether the next segment is its own
    // (false) or falls to `index` (true, and its share is added).
    bool takes_next(size_t index);
    bool hand_on(std::vector<uint8_t> &pcm);
    // Whether a later segment's overlap is what was handed on before it.
    bool agrees_with_what_precedes(const Segment &segment) const;
    // The calling thread's part, in order.
    void finish(size_t index);
    void retry_in_one_pass();

    const SegmentedInput &input_;
    const SegmentSessions &sessions_;
    FileProgress *progress_;
    const PcmConsumer &consume_;
    std::vector<Segment> segments_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_to_hand_on_ = 0;
    std::atomic<size_t> stop_after_{SIZE_MAX};
    SourceEnd end_;
    bool ended_ = false;
    uint64_t handed_ = 0;        // samples handed on, from the input's first
    std::vector<uint8_t> tail_;  // the last kOverlapSamples of them
    // Open sessions whose segment ended cleanly: the next segment seeks one
    // instead of opening the input again (its header, its codec, under the
    // codec library's one lock).
    std::vector<std::unique_ptr<SegmentSession>> idle_;
    // Buffers of segments handed on (or the sink's own, given back), kept
    // for the segments to come: a fresh one costs a page fault for every
    // 4 KiB it is filled with. At most one for each segment that may wait,
    // and none larger than twice the buffer a segment is given.
    std::vector<std::vector<uint8_t>> spare_pcm_;
    // A segment's buffer, the same for all so that any spare serves any
    // segment: the longest share planned and a frame's reach past it.
    size_t buffer_bytes_ = 0;
    size_t window_ = 0;  // segments that may be under way or waiting at once
};

void SegmentedRead::lower_stop(size_t index)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < stop_after_.load())
            stop_after_.store(index);
    }
    changed_.notify_all();
}

bool SegmentedRead::hand_on(std::vector<uint8_t> &pcm)
{
    const uint64_t samples = pcm.size() / frame_bytes(input_.info);
    // Kept before the consumer may take the vector.
    const size_t tail_bytes = static_cast<size_t>(kOverlapSamples * frame_bytes(input_.info));
    if (pcm.size() >= tail_bytes) {
        tail_.assign(pcm.end() - static_cast<ptrdiff_t>(tail_bytes), pcm.end());
    } else {
        tail_.insert(tail_.end(), pcm.begin(), pcm.end());
        if (tail_.size() > tail_bytes)
            tail_.erase(tail_.begin(), tail_.end() - static_cast<ptrdiff_t>(tail_bytes));
    }
    if (pcm.empty() || consume_(pcm)) {
        // The progress shows what is handed on, in stream order.
        handed_ += samples;
        if (progress_)
            progress_->add(samples);
        return true;
    }
    end_.consumer_stopped = true;
    lower_stop(0);
    return false;
}

bool SegmentedRead::agrees_with_what_precedes(const Segment &segment) const
{
    const size_t common = std::min(segment.overlap.size(), tail_.size());
    return std::equal(segment.overlap.end() - static_cast<ptrdiff_t>(common), segment.overlap.end(),
                      tail_.end() - static_cast<ptrdiff_t>(common));
}

// A later segment seeks to kOverlapSamples before its first, so that damage
// right at its start is met by the segment before it, which reads it.
bool SegmentedRead::start_later_segment(SegmentSession &session, Segment &segment, PcmBlock &block)
{
    const uint64_t target = segment.first - std::min(kOverlapSamples, segment.first);
    if (!session.is_open() && !session.open().ok())
        return false;
    const host_session::StreamInfo &info = session.info();
    if (info.channels != input_.info.channels || info.bytes_per_sample != input_.info.bytes_per_sample ||
        info.total_samples != input_.info.total_samples)
        return false;
    session.limit_reading(input_.seek_budget);
    Status status = session.seek(target);
    if (status.ok())
        status = session.read(block);
    session.limit_reading(UINT64_MAX);
    return !seek_missed(status, block, target) && block.samples > 0;
}

bool SegmentedRead::takes_next(size_t index)
{
    Segment &segment = segments_[index];
    if (segment.last)
        return false;
    const size_t following = segment.through + 1;
    Segment &next = segments_[following];
    std::unique_lock<std::mutex> lock(mutex_);
    // One no thread has taken yet is taken over only inside the window (or
    // by the segment handed on next, which nothing else waits for): past
    // it, the PCM would pile up in memory while the output is slow.
    changed_.wait(lock, [&] {
        if (next.start == Start::starting)
            return false;
        return next.start != Start::waiting || following < next_to_hand_on_ + window_ ||
               index == next_to_hand_on_ || stopped(index);
    });
    if (next.start == Start::started || stopped(index))
        return false;
    if (next.start == Start::waiting)
        next.start = Start::merged;
    segment.end = next.end;
    segment.last = next.last;
    ++segment.through;
    return true;
}

void SegmentedRead::stream(SegmentSession &session, PcmBlock &block)
{
    Segment &segment = segments_[0];
    const uint64_t bytes_per_frame = frame_bytes(input_.info);
    uint64_t position = segment.first;
    Status read;
    for (bool have_block = true;; have_block = false) {
        if (!have_block)
            read = session.read(block);
        if (stopped(0))
            return;
        if (!read.ok() || block.samples == 0) {
            segment.status = read;
            segment.position = session.position();
            return;
        }
        const uint64_t block_end = block.first_sample + block.samples;
        for (;;) {
            if (block_end <= position)
                break;
            const uint64_t from = std::max(position, block.first_sample);
            const uint64_t to = std::min(block_end, segment.end);
            if (from == block.first_sample && to == block_end) {
                if (!hand_on(block.bytes))
                    return;
            } else {
                const uint8_t *bytes = block.bytes.data() + (from - block.first_sample) * bytes_per_frame;
                std::vector<uint8_t> part(bytes, bytes + (to - from) * bytes_per_frame);
                if (!hand_on(part))
                    return;
            }
            position = to;
            if (position < segment.end)
                break;
            if (!takes_next(0)) {
                segment.position = position;
                return;
            }
        }
    }
}

void SegmentedRead::gather(size_t index, SegmentSession &session, PcmBlock &block)
{
    Segment &segment = segments_[index];
    const uint64_t bytes_per_frame = frame_bytes(input_.info);
    // The buffer the segment waits in takes each block as it is decoded,
    // after the PCM gathered so far: the first from `block` (the seek's
    // read), every later one straight from the session.
    PcmBlock gathered;
    gathered.bytes.swap(segment.pcm);
    gathered.bytes.insert(gathered.bytes.end(), block.bytes.begin(), block.bytes.end());
    gathered.first_sample = block.first_sample;
    gathered.samples = block.samples;
    uint64_t position = segment.first;  // the first sample not gathered yet
    Status read;
    for (bool have_block = true;; have_block = false) {
        if (!have_block)
            read = session.read_more(gathered);
        if (stopped(index))
            break;
        if (!read.ok() || gathered.samples == 0) {
            segment.status = read;
            segment.position = session.position();
            break;
        }
        // What the block adds begins where the PCM kept so far ends.
        const size_t kept = static_cast<size_t>((position - segment.first) * bytes_per_frame);
        const uint64_t block_end = gathered.first_sample + gathered.samples;
        if (gathered.first_sample < segment.first) {
            const auto added = gathered.bytes.begin() + static_cast<ptrdiff_t>(kept);
            const uint64_t before = std::min(block_end, segment.first) - gathered.first_sample;
            segment.overlap.insert(segment.overlap.end(), added,
                                   added + static_cast<ptrdiff_t>(before * bytes_per_frame));
        }
        if (block_end <= position) {
            gathered.bytes.resize(kept);
            continue;
        }
        if (gathered.first_sample < position)
            gathered.bytes.erase(
                gathered.bytes.begin() + static_cast<ptrdiff_t>(kept),
                gathered.bytes.begin() +
                    static_cast<ptrdiff_t>(kept + (position - gathered.first_sample) * bytes_per_frame));
        bool ends = false;
        while (!ends && block_end >= segment.end)
            ends = !takes_next(index);
        position = std::min(block_end, segment.end);
        if (ends) {
            gathered.bytes.resize(static_cast<size_t>((position - segment.first) * bytes_per_frame));
            segment.position = position;
            break;
        }
    }
    segment.pcm.swap(gathered.bytes);
}

void SegmentedRead::work(size_t index)
{
    Segment &segment = segments_[index];
    std::unique_ptr<SegmentSession> kept;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return index < next_to_hand_on_ + window_ || stopped(index); });
        if (segment.start == Start::merged || stopped(index))
            return;
        segment.start = Start::starting;
        if (!idle_.empty()) {
            kept = std::move(idle_.back());
            idle_.pop_back();
        }
        if (index > 0 && !spare_pcm_.empty()) {
            segment.pcm.swap(spare_pcm_.back());
            spare_pcm_.pop_back();
        }
    }
    PcmBlock block;
    bool started = true;
    try {
        if (!kept)
            kept = sessions_();
        SegmentSession &session = *kept;
        if (index == 0) {
            // As one pass starts, --start's fallback included.
            const Status opened = session.open();
            segment.status =
                opened.ok() ? start_at(session, segment.first, input_.seek_budget, true, block) : opened;
            if (!segment.status.ok())
                segment.position = opened.ok() ? session.position() : segment.first;
        } else {
            started = start_later_segment(session, segment, block);
            if (started && !segment.last)
                segment.pcm.reserve(buffer_bytes_);
        }
    } catch (const std::bad_alloc &) {
        if (index == 0) {
            segment.status = out_of_memory();
            segment.position = segment.first;
        }
        started = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        segment.start = started ? Start::started : Start::missed;
    }
    changed_.notify_all();
    if (!started || !segment.status.ok()) {
        if (!segment.status.ok())
            lower_stop(index);
        return;
    }
    try {
        if (index == 0)
            stream(*kept, block);
        else
            gather(index, *kept, block);
    } catch (const std::bad_alloc &) {
        std::vector<uint8_t>().swap(segment.pcm);
        segment.status = out_of_memory();
        segment.position = segment.first;
    }
    if (!segment.status.ok()) {
        lower_stop(index);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped(index)) {
        try {
            idle_.push_back(std::move(kept));
        } catch (const std::bad_alloc &) {
            // The session closes with `kept`.
        }
    }
}

// A segmented decode that fails is decoded again in one pass from its first
// sample once every segment has let go of its memory and descriptors, and
// the failure that stands is the one that pass meets. A decode begun by a
// seek may read on through damage that one pass stops at, and a segment
// short of memory beside the others may fail where one pass would not.
// What was handed on already is not handed on again.
void SegmentedRead::retry_in_one_pass()
{
    idle_.clear();
    spare_pcm_.clear();
    std::unique_ptr<SegmentSession> session;
    try {
        session = sessions_();
    } catch (const std::bad_alloc &) {
        return;  // the first failure stands
    }
    if (!session->open().ok())
        return;
    const uint64_t bytes_per_frame = frame_bytes(input_.info);
    const uint64_t already = handed_;
    uint64_t seen = 0;
    const PcmConsumer rest = [&](std::vector<uint8_t> &pcm) {
        const uint64_t samples = pcm.size() / bytes_per_frame;
        const uint64_t skipped = seen >= already ? 0 : std::min(samples, already - seen);
        seen += samples;
        if (skipped == samples)
            return true;
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(skipped * bytes_per_frame));
        if (progress_)
            progress_->add(samples - skipped);
        handed_ += samples - skipped;
        return consume_(pcm);
    };
    end_ = one_pass(*session, input_.first, input_.until, input_.seek_budget, true, nullptr, rest);
}

void SegmentedRead::finish(size_t index)
{
    Segment &segment = segments_[index];
    if (!ended_ && (segment.start == Start::started || index == 0)) {
        const bool failed = !segment.status.ok();
        // A later segment's PCM is left to the decode that checks its failure.
        if (!failed && index > 0 && !agrees_with_what_precedes(segment)) {
            // Its seek read the stream otherwise than one pass: the one pass
            // that follows decodes the rest.
            end_.status.kind = ErrorKind::other;
            end_.status.call = Call::seek;
            end_.position = segment.first;
            ended_ = true;
            lower_stop(0);
        } else if (!failed && !hand_on(segment.pcm)) {
            end_.position = segment.first;
            ended_ = true;
        } else if (failed || segment.last || end_.consumer_stopped || segment.position < segment.end) {
            end_.status = segment.status;
            end_.position = segment.position;
            ended_ = true;
        }
    }
    segment.pcm.clear();
    segment.overlap.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (segment.pcm.capacity() > 0 && segment.pcm.capacity() <= 2 * buffer_bytes_ &&
        spare_pcm_.size() < window_)
        spare_pcm_.push_back(std::move(segment.pcm));
    else
        std::vector<uint8_t>().swap(segment.pcm);
}

SourceEnd SegmentedRead::run()
{
    const std::vector<uint64_t> &starts = input_.starts;
    window_ = static_cast<size_t>(input_.threads) + static_cast<size_t>(input_.threads) / 2 + 2;
    spare_pcm_.reserve(window_);
    segments_.resize(starts.size());
    uint64_t longest = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        segments_[i].first = starts[i];
        segments_[i].through = i;
        segments_[i].last = i + 1 == starts.size();
        segments_[i].end = segments_[i].last ? input_.until : starts[i + 1];
        if (!segments_[i].last)
            longest = std::max(longest, starts[i + 1] - starts[i]);
    }
    // FLAC's largest block where STREAMINFO does not say.
    const uint64_t reach = input_.largest_block > 0 ? input_.largest_block : 65535;
    buffer_bytes_ = static_cast<size_t>((longest + reach) * frame_bytes(input_.info));
    run_in_order(
        segments_.size(), input_.threads, [&](size_t index) { work(index); },
        [&](size_t index) {
            try {
                finish(index);
            } catch (const std::bad_alloc &) {
                if (!ended_) {
                    end_.status = out_of_memory();
                    end_.position = segments_[index].first;
                    ended_ = true;
                }
                lower_stop(0);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            next_to_hand_on_ = index + 1;
            changed_.notify_all();
        });
    for (size_t i = 1; i < segments_.size(); ++i)
        end_.sessions_decoding += segments_[i].start == Start::started ? 1 : 0;
    if (!end_.status.ok() && !end_.consumer_stopped)
        retry_in_one_pass();
    return end_;
}

}  // namespace

SourceEnd read_in_segments(const SegmentedInput &input, FileProgress *progress, const PcmConsumer &consume)
{
    const SegmentSessions sessions = [&input]() -> std::unique_ptr<SegmentSession> {
        return std::make_unique<SharedInputSession>(*input.input, input.input_format);
    };
    return read_in_segments(input, sessions, progress, consume);
}

SourceEnd read_in_segments(const SegmentedInput &input, const SegmentSessions &sessions,
                           FileProgress *progress, const PcmConsumer &consume)
{
    SegmentedRead read(input, sessions, progress, consume);
    return read.run();
}
