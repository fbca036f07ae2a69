// One file decoded on several threads: the samples are cut into segments,
// and each segment is decoded by a session of its own (its own open of the
// file through the input format, and an exact seek to the segment's first
// sample), so the threads share nothing. The output is the same, byte for
// byte, as decoding the file in one pass.
#ifndef HOST_PLGHOST_SEGMENTED_DECODE_H
#define HOST_PLGHOST_SEGMENTED_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "progress.h"

// Segments shorter than this cost more in opening and seeking than they
// gain; files shorter than two of them are decoded in one pass.
constexpr uint64_t kLeastSegmentSamples = 1 << 16;

struct SegmentedInput {
    std::string path;
    std::string input_format;  // empty: probe
    int channels = 0;
    int bytes_per_sample = 0;
    uint64_t first = 0;  // the first sample wanted
    uint64_t end = 0;    // the stream's declared length, in samples
    int threads = 1;
    FileProgress *progress = nullptr;  // optional
};

// The first samples of the segments that [first, end) is cut into for
// `threads` threads: a few segments per thread, so that a thread that falls
// behind delays little, each at least kLeastSegmentSamples and at most
// `most_samples` long. One segment (just `first`) when cutting does not pay.
std::vector<uint64_t> segment_starts(uint64_t first, uint64_t end, int threads, uint64_t most_samples);

enum class SegmentedResult {
    ok,
    write_error,  // errno tells why
    // A segment failed, or the stream holds more samples than it declares:
    // decoding in one pass finds out what happened and reports it as such.
    decode_in_one_pass,
};

// Writes each sample's PCM with pwrite to `fd` at byte
// base + (sample - first) × bytes per sample frame, in whatever order the
// segments finish: for an output that can seek.
SegmentedResult decode_segments_at_offsets(const SegmentedInput &input, int fd, int64_t base);

// Hands the PCM to `write` in stream order from the calling thread, keeping
// only a few segments' PCM in memory: for pipes and other outputs that
// cannot seek. `*written` counts the bytes handed on, also on failure.
SegmentedResult decode_segments_in_order(const SegmentedInput &input,
                                         const std::function<bool(const uint8_t *, size_t)> &write,
                                         uint64_t *written);

// Most samples of a segment held for decode_segments_in_order.
uint64_t in_order_segment_samples(int channels, int bytes_per_sample);

#endif
