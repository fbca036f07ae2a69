#include "file_plan.h"

#include <algorithm>

#include "address_space.h"
#include "mul_div.h"
#include "ordered_pool.h"

namespace {

constexpr uint64_t kSegmentsPerThread = 4;
// PCM held per segment while it waits for its turn.
constexpr uint64_t kSegmentBytes = 2 << 20;

}  // namespace

int64_t CompletedPlan::expected_bytes() const
{
    if (end == UINT64_MAX)
        return -1;
    const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
    return static_cast<int64_t>((end - start) * sample_bytes);
}

ThreadShare share_threads(size_t files, int jobs, int cores)
{
    ThreadShare share;
    jobs = std::max(std::min(jobs, 4 * std::max(cores, 1)), 1);
    share.files_at_once = static_cast<int>(std::min<size_t>(std::max<size_t>(files, 1), jobs));
    share.threads_per_file = files < static_cast<size_t>(jobs) ? std::max(1, jobs / share.files_at_once) : 1;
    return share;
}

ThreadShare plan_threads(size_t files, int jobs)
{
    const int cores = available_cores();
    return share_threads(files, threads_address_space_allows(jobs > 0 ? jobs : cores), cores);
}

int threads_beside_writers(int threads, int cores)
{
    return cores >= kCopiesPerDecode && threads >= cores ? cores - 1 : threads;
}

int threads_worth(int threads, uint64_t samples, int sample_rate)
{
    const uint64_t per_thread = kLeastSecondsPerThread * static_cast<uint64_t>(std::max(sample_rate, 1));
    return static_cast<int>(
        std::max<uint64_t>(1, std::min<uint64_t>(std::max(threads, 1), samples / per_thread)));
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
    // so segments begin and end inside frames as often as not. The last
    // share of each thread is cut in two where the halves are long enough:
    // the threads run out of work at staggered times, and the last round's
    // idle time is half a segment's instead of a whole one's.
    const uint64_t halved = length / count / 2 >= kLeastSegmentSamples
                                ? std::min<uint64_t>(static_cast<uint64_t>(threads), count)
                                : 0;
    for (uint64_t i = 1; i < count + halved; ++i) {
        // In halves of a share: two to a whole share, one to a half; below
        // length, since i < count + halved.
        const uint64_t whole = count - halved;
        const uint64_t numerator = i <= whole ? 2 * i : 2 * whole + (i - whole);
        uint64_t offset = 0;
        portable::mul_div_u64(length, numerator, 2 * count, portable::Rounding::down, &offset);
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

void plan_segments(CompletedPlan &plan, int threads, bool input_shared)
{
    const host_session::StreamInfo &info = plan.info;
    plan.threads = 1;
    plan.segment_starts = {plan.start};
    if (!input_shared || !info.seekable || !info.total_known)
        return;
    plan.threads = threads_worth(threads, plan.end - plan.start, info.sample_rate);
    plan.segment_starts = segment_starts(plan.start, plan.end, plan.threads,
                                         in_order_segment_samples(info.channels, info.bytes_per_sample));
    if (!plan.in_segments())
        plan.threads = 1;
}
