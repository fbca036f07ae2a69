#include "pcm_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "failure_words.h"
#include "mul_div.h"
#include "ordered_pool.h"

namespace {

using host_session::ErrorKind;
using host_session::PcmBlock;
using host_session::Session;
using host_session::Status;

constexpr uint64_t kSegmentsPerThread = 4;
// PCM held per segment while it waits for its turn.
constexpr uint64_t kSegmentBytes = 2 << 20;

uint64_t frame_bytes(const host_session::StreamInfo &info)
{
    return static_cast<uint64_t>(std::max(info.channels, 1)) * static_cast<uint64_t>(info.bytes_per_sample);
}

struct Segment {
    uint64_t first = 0;
    uint64_t end = 0;  // the next segment's first sample; the last one's is the input's `until`
    bool last = false;
    std::vector<uint8_t> pcm;
    Status status;
    uint64_t position = 0;
    bool abandoned = false;  // stopped because an earlier segment failed
};

Status out_of_memory()
{
    Status status;
    status.kind = ErrorKind::out_of_memory;
    return status;
}

Status changed_file()
{
    Status status;
    status.kind = ErrorKind::input_changed;
    return status;
}

// Decodes `segment` as one pass delivers its samples: a later segment seeks
// to the sample before its first, so that damage right at its start is met
// by reading, at the position one pass meets it, rather than by the seek;
// where the seek fails or lands past its target, it decodes from the
// stream's start instead. A failure before `first` then says where one pass
// stops, which the earlier segments, decoded from seeks, may not have seen.
void decode_segment(const SegmentedInput &input, bool later_segment, const std::function<bool()> &abandoned,
                    FileProgress *progress, Segment &segment)
{
    const uint64_t bytes_per_frame = frame_bytes(input.info);
    Session session;
    bool from_start = false;
    auto start = [&]() -> Status {
        const Status opened = session.open(input.path, input.input_format);
        if (!opened.ok())
            return opened;
        const host_session::StreamInfo &info = session.info();
        if (info.channels != input.info.channels || info.bytes_per_sample != input.info.bytes_per_sample ||
            info.total_samples != input.info.total_samples)
            return changed_file();
        const uint64_t target = later_segment ? segment.first - 1 : segment.first;
        return from_start || target == 0 ? Status() : session.seek(target);
    };
    Status status = start();
    if (!status.ok() && later_segment && status.kind != ErrorKind::input_changed) {
        from_start = true;
        status = start();
    }
    if (!status.ok()) {
        segment.status = status;
        segment.position = segment.first;
        return;
    }

    uint64_t position = segment.first;  // the next sample the segment wants
    bool delivered = false;
    PcmBlock block;
    for (;;) {
        if (abandoned()) {
            segment.abandoned = true;
            return;
        }
        const Status read = session.read(block);
        // A seek that failed, or that landed past its target (it passed over
        // damage that one pass would meet): read from the start instead.
        const bool seek_missed =
            !read.ok() ? is_failed_seek(read) : block.samples > 0 && block.first_sample > position;
        if (later_segment && !from_start && !delivered && seek_missed) {
            from_start = true;
            const Status restarted = start();
            if (restarted.ok())
                continue;
            segment.status = restarted;
            segment.position = segment.first;
            return;
        }
        if (!read.ok()) {
            segment.status = read;
            segment.position = session.position();
            return;
        }
        if (block.samples == 0) {
            segment.position = session.position();
            return;
        }
        const uint64_t block_end = block.first_sample + block.samples;
        if (block_end <= position)
            continue;
        const uint64_t from = std::max(position, block.first_sample);
        const uint64_t to = std::min(block_end, segment.end);
        const uint8_t *bytes = block.bytes.data() + (from - block.first_sample) * bytes_per_frame;
        segment.pcm.insert(segment.pcm.end(), bytes, bytes + (to - from) * bytes_per_frame);
        delivered = true;
        position = to;
        if (progress)
            progress->add(to - from);
        if (position == segment.end) {
            segment.position = position;
            return;
        }
    }
}

}  // namespace

SourceEnd read_in_one_pass(Session &session, uint64_t until, FileProgress *progress,
                           const PcmConsumer &consume)
{
    SourceEnd end;
    PcmBlock block;
    for (;;) {
        end.status = session.read(block);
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
    }
}

std::vector<uint64_t> segment_starts(uint64_t first, uint64_t end, int threads, uint64_t most_samples)
{
    std::vector<uint64_t> starts{first};
    if (threads < 2 || end <= first || end - first < 2 * kLeastSegmentSamples)
        return starts;
    const uint64_t length = end - first;
    uint64_t count = static_cast<uint64_t>(threads) * kSegmentsPerThread;
    count = std::max(count, (length + most_samples - 1) / std::max<uint64_t>(most_samples, 1));
    count = std::min(count, length / kLeastSegmentSamples);
    // Equal shares; where a share starts is independent of the block size,
    // so segments begin and end inside frames as often as not.
    for (uint64_t i = 1; i < count; ++i) {
        uint64_t offset = 0;  // below length, since i < count
        portable::mul_div_u64(length, i, count, portable::Rounding::down, &offset);
        starts.push_back(first + offset);
    }
    return starts;
}

uint64_t in_order_segment_samples(int channels, int bytes_per_sample)
{
    const uint64_t bytes =
        static_cast<uint64_t>(std::max(channels, 1)) * static_cast<uint64_t>(std::max(bytes_per_sample, 1));
    return std::max<uint64_t>(kLeastSegmentSamples, kSegmentBytes / bytes);
}

namespace {

std::vector<uint64_t> starts_of(const SegmentedInput &input)
{
    return segment_starts(input.first, std::min(input.until, input.info.total_samples), input.threads,
                          in_order_segment_samples(input.info.channels, input.info.bytes_per_sample));
}

}  // namespace

bool worth_segmenting(const SegmentedInput &input)
{
    return input.threads > 1 && input.info.seekable && input.info.total_known && starts_of(input).size() > 1;
}

SourceEnd read_in_segments(const SegmentedInput &input, FileProgress *progress, const PcmConsumer &consume)
{
    const std::vector<uint64_t> starts = starts_of(input);
    std::vector<Segment> segments(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        segments[i].first = starts[i];
        segments[i].last = i + 1 == starts.size();
        segments[i].end = segments[i].last ? input.until : starts[i + 1];
    }
    // Segments decoded ahead of the one being handed on wait in memory; this
    // many at most are decoded or waiting at once.
    const size_t window = static_cast<size_t>(input.threads) + static_cast<size_t>(input.threads) / 2 + 2;

    std::mutex mutex;
    std::condition_variable advanced;
    size_t next_to_hand_on = 0;
    // The lowest index of a failed segment, or of the one the consumer
    // refused: nothing after it is needed.
    std::atomic<size_t> stop_after{SIZE_MAX};
    auto lower_stop = [&](size_t index) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (index < stop_after.load())
                stop_after.store(index);
        }
        advanced.notify_all();
    };
    SourceEnd end;
    bool ended = false;
    // The segment before the one in hand waits for it: a later segment that
    // decoded from the start may show that one pass stops inside it.
    Segment *held = nullptr;
    const uint64_t bytes_per_frame = frame_bytes(input.info);
    // Hands on `segment`'s PCM below sample `limit`; false when the consumer refuses.
    auto hand_on = [&](Segment &segment, uint64_t limit) {
        const uint64_t samples = limit <= segment.first ? 0 : limit - segment.first;
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(segment.pcm.size(), samples * bytes_per_frame));
        segment.pcm.resize(size);
        if (size == 0 || consume(segment.pcm))
            return true;
        end.consumer_stopped = true;
        end.position = segment.first;
        ended = true;
        lower_stop(0);
        return false;
    };
    auto take = [&](Segment &segment) {
        const bool failed = !segment.status.ok();
        if (held) {
            Segment &before = *held;
            held = nullptr;
            const bool stops_before = failed && segment.position < segment.first;
            const bool handed = hand_on(before, stops_before ? segment.position : UINT64_MAX);
            std::vector<uint8_t>().swap(before.pcm);
            if (!handed)
                return;
            if (stops_before) {
                end.status = segment.status;
                end.position = segment.position;
                ended = true;
                return;
            }
        }
        if (failed || segment.last) {
            if (hand_on(segment, UINT64_MAX)) {
                end.status = segment.status;
                end.position = segment.position;
                ended = true;
            }
            return;
        }
        held = &segment;
    };

    run_in_order(
        segments.size(), input.threads,
        [&](size_t index) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                advanced.wait(lock,
                              [&] { return index < next_to_hand_on + window || stop_after.load() < index; });
            }
            Segment &segment = segments[index];
            if (stop_after.load() < index) {
                segment.abandoned = true;
                return;
            }
            try {
                if (!segment.last)
                    segment.pcm.reserve(
                        static_cast<size_t>((segment.end - segment.first) * frame_bytes(input.info)));
                decode_segment(
                    input, index > 0, [&] { return stop_after.load() < index; }, progress, segment);
            } catch (const std::bad_alloc &) {
                // The segment fails where it began: nothing of it is handed on.
                std::vector<uint8_t>().swap(segment.pcm);
                segment.status = out_of_memory();
                segment.position = segment.first;
            }
            if (!segment.status.ok())
                lower_stop(index);
        },
        [&](size_t index) {
            if (!ended) {
                try {
                    take(segments[index]);
                } catch (const std::bad_alloc &) {
                    end.status = out_of_memory();
                    end.position = segments[index].first;
                    ended = true;
                    lower_stop(0);
                }
            }
            if (held != &segments[index])
                std::vector<uint8_t>().swap(segments[index].pcm);
            std::lock_guard<std::mutex> lock(mutex);
            next_to_hand_on = index + 1;
            advanced.notify_all();
        });
    if (held)
        std::vector<uint8_t>().swap(held->pcm);
    return end;
}
