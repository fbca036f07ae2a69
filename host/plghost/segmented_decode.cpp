/*
 * Cuts a stream into segments, decodes each in its own session on a pool of threads and delivers
 * the PCM in one of two ways. With a seekable output, workers write straight to the byte offset
 * that follows from the sample position. Otherwise they fill buffers, which a second callback
 * writes in index order while a window limits how far decoding runs ahead. Both share the flag
 * `abandoned`: whatever goes wrong sets it, and the other segments then stop early. A write error
 * is reported in preference to the request for a one-pass decode.
 */
#include "segmented_decode.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host_session.h"
#include "ordered_pool.h"

namespace {

constexpr uint64_t kSegmentsPerThread = 4;
// PCM held per segment when segments go out in order.
constexpr uint64_t kInOrderSegmentBytes = 2 << 20;

uint64_t frame_bytes(const SegmentedInput &input)
{
    return static_cast<uint64_t>(input.channels) * static_cast<uint64_t>(input.bytes_per_sample);
}

// Decodes segment `index` and hands its PCM to `take` (the bytes of whole
// samples, in order). False when the segment cannot be decoded exactly as
// a one-pass decode would deliver it.
bool decode_segment(const SegmentedInput &input, const std::vector<uint64_t> &starts, size_t index,
                    const std::atomic<bool> &abandoned, const std::function<bool(const uint8_t *, size_t)> &take)
{
    const bool last = index + 1 == starts.size();
    const uint64_t first = starts[index];
    const uint64_t end = last ? input.end : starts[index + 1];
    const uint64_t bytes_per_frame = frame_bytes(input);

    host_session::Session session;
    if (!session.open(input.path, input.input_format).ok())
        return false;
    const host_session::StreamInfo &info = session.info();
    // Byte offsets and buffer sizes were worked out from the caller's channels and sample width,
    // so a session that reports others would put PCM in the wrong place.
    if (info.channels != input.channels || info.bytes_per_sample != input.bytes_per_sample || !info.seekable)
        return false;
    if (first > 0 && !session.seek(first).ok())
        return false;

    uint64_t position = first;
    host_session::PcmBlock block;
    // The last segment keeps reading after it reaches `end`, because only a further, empty read
    // proves that the stream holds no more than it declares. Other segments stop at their end,
    // where the next one takes over.
    while (position < end || last) {
        if (abandoned.load(std::memory_order_relaxed))
            return false;
        // Each block must start exactly where the previous one stopped, or right at the seek
        // target for the first. A gap or an overlap would otherwise shift all the samples after
        // it.
        if (!session.read(block).ok() || (block.samples > 0 && block.first_sample != position))
            return false;
        if (block.samples == 0)
            return position == end;  // the clean end: only the last segment meets it
        // A stream longer than it declares is written whole by a one-pass
        // decode, with the header's sizes corrected: leave that to it.
        if (position + block.samples > end && last)
            return false;
        // A block may run past the segment's end; the excess is dropped here because the next
        // segment decodes those samples itself.
        const uint64_t samples = std::min(block.samples, end - position);
        if (!take(block.bytes.data(), static_cast<size_t>(samples * bytes_per_frame)))
            return false;
        position += samples;
        // Counted only once `take` has accepted the samples, so progress does not include a block
        // that failed to be written.
        if (input.progress)
            input.progress->add(samples);
    }
    return true;
}

// pwrite takes its own offset and leaves the descriptor's position alone, so several threads can
// write through one fd at once. Short writes are continued from where they stopped, and an
// interrupted call is repeated. On false, errno holds the reason; a write of zero bytes sets none,
// so EIO is supplied.
bool write_at(int fd, const uint8_t *bytes, size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

}  // namespace

std::vector<uint64_t> segment_starts(uint64_t first, uint64_t end, int threads, uint64_t most_samples)
{
    std::vector<uint64_t> starts{first};
    // The order of the tests keeps the subtraction from wrapping when `end` is not after `first`.
    // Even an empty range yields one segment, so its stream is still opened and its end checked.
    if (threads < 2 || end <= first || end - first < 2 * kLeastSegmentSamples)
        return starts;
    const uint64_t length = end - first;
    uint64_t count = static_cast<uint64_t>(threads) * kSegmentsPerThread;
    count = std::max(count, (length + most_samples - 1) / std::max<uint64_t>(most_samples, 1));
    // The minimum length is applied last and so wins over the other two counts. With 1000000
    // samples and 4 threads, 16 segments would be too short, so 15 of at least 66666 samples are
    // made. With 10000000 samples, 2 threads and a limit of 524288, the limit raises 8 to 20
    // segments of 500000.
    count = std::min(count, length / kLeastSegmentSamples);
    // Equal shares; where a share starts is independent of the block size,
    // so segments begin and end inside frames as often as not.
    for (uint64_t i = 1; i < count; ++i)
        starts.push_back(first + static_cast<uint64_t>(static_cast<unsigned __int128>(length) * i / count));
    return starts;
}

uint64_t in_order_segment_samples(int channels, int bytes_per_sample)
{
    const uint64_t bytes = static_cast<uint64_t>(std::max(channels, 1)) * static_cast<uint64_t>(std::max(bytes_per_sample, 1));
    // With 2 channels of 2 bytes, 2097152 / 4 gives 524288 samples. For very wide frames the least
    // segment length takes over, and the segment then holds more bytes than the constant says.
    return std::max<uint64_t>(kLeastSegmentSamples, kInOrderSegmentBytes / bytes);
}

SegmentedResult decode_segments_at_offsets(const SegmentedInput &input, int fd, int64_t base)
{
    const std::vector<uint64_t> starts = segment_starts(input.first, input.end, input.threads, UINT64_MAX);
    const uint64_t bytes_per_frame = frame_bytes(input);
    std::atomic<bool> abandoned{false};
    std::atomic<bool> write_failed{false};
    std::atomic<int> write_errno{0};

    run_in_order(
        starts.size(), input.threads,
        [&](size_t index) {
            if (abandoned.load())
                return;
            // A segment's place depends only on its first sample, not on what other segments have
            // written. With 4-byte frames, a segment starting 66666 samples in begins at base +
            // 266664.
            int64_t offset = base + static_cast<int64_t>((starts[index] - input.first) * bytes_per_frame);
            const bool decoded = decode_segment(input, starts, index, abandoned, [&](const uint8_t *bytes, size_t size) {
                if (!write_at(fd, bytes, size, offset)) {
                    // errno belongs to the worker thread, so it is copied here and put back in the
                    // caller's thread after the pool has finished.
                    write_errno = errno;
                    write_failed = true;
                    return false;
                }
                offset += static_cast<int64_t>(size);
                return true;
            });
            if (!decoded)
                abandoned = true;
        },
        [](size_t) {});

    // Tested before `abandoned`, which a failed write sets as well; a second decode would not cure
    // a write error.
    if (write_failed) {
        errno = write_errno;
        return SegmentedResult::write_error;
    }
    return abandoned ? SegmentedResult::decode_in_one_pass : SegmentedResult::ok;
}

SegmentedResult decode_segments_in_order(const SegmentedInput &input,
                                         const std::function<bool(const uint8_t *, size_t)> &write,
                                         uint64_t *written)
{
    *written = 0;
    const std::vector<uint64_t> starts =
        segment_starts(input.first, input.end, input.threads,
                       in_order_segment_samples(input.channels, input.bytes_per_sample));
    // Segments decoded ahead of the one being written wait in memory; this
    // many at most are decoded or waiting at once.
    const size_t window = static_cast<size_t>(input.threads) + static_cast<size_t>(input.threads) / 2 + 1;

    std::vector<std::vector<uint8_t>> pcm(starts.size());
    std::vector<char> decoded(starts.size(), 0);
    std::mutex mutex;
    std::condition_variable advanced;
    size_t next_to_write = 0;
    std::atomic<bool> abandoned{false};
    bool write_failed = false;
    int write_errno = 0;

    run_in_order(
        starts.size(), input.threads,
        [&](size_t index) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The test for `abandoned` lets waiting workers leave once the result is already
                // lost.
                advanced.wait(lock, [&] { return index < next_to_write + window || abandoned.load(); });
            }
            if (abandoned.load())
                return;
            const uint64_t end = index + 1 < starts.size() ? starts[index + 1] : input.end;
            std::vector<uint8_t> bytes;
            bytes.reserve(static_cast<size_t>((end - starts[index]) * frame_bytes(input)));
            // The segment is collected whole before it is stored, so one that fails halfway
            // contributes no bytes to the output.
            const bool ok = decode_segment(input, starts, index, abandoned, [&](const uint8_t *data, size_t size) {
                bytes.insert(bytes.end(), data, data + size);
                return true;
            });
            if (!ok) {
                abandoned = true;
                advanced.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex);
            pcm[index] = std::move(bytes);
            decoded[index] = 1;
        },
        [&](size_t index) {
            std::vector<uint8_t> bytes;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Moving the buffer out frees its memory when this call ends, and lets the write
                // below run without the lock, so workers can store their segments meanwhile.
                bytes = std::move(pcm[index]);
            }
            // The previous segment's flag carries a failure forward: if segment 2 failed, 3 is
            // cleared although it was decoded, then 4 because of 3, and so on. What is written is
            // therefore an unbroken run from the start.
            if (decoded[index] && !write_failed && (index == 0 || decoded[index - 1])) {
                if (write(bytes.data(), bytes.size())) {
                    *written += bytes.size();
                } else {
                    write_errno = errno;
                    write_failed = true;
                    abandoned = true;
                }
            } else {
                decoded[index] = 0;  // nothing after a gap is written
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Advances for skipped segments too, as workers waiting on the window depend on it.
            next_to_write = index + 1;
            advanced.notify_all();
        });

    if (write_failed) {
        errno = write_errno;
        return SegmentedResult::write_error;
    }
    return abandoned ? SegmentedResult::decode_in_one_pass : SegmentedResult::ok;
}
