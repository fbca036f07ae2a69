// What one file's source is asked for and what its open settles, with every
// rule that shares threads out: among the files at once, and within a file
// in segments. The address-space limit is applied here, once, to the threads
// a command is given (plan_threads).
#ifndef HOST_PLGHOST_FILE_PLAN_H
#define HOST_PLGHOST_FILE_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "flac_header.h"
#include "host_session.h"
#include "sample_time.h"
#include "wav_writer.h"

// A time given on the command line: its text, for the words, and its value.
struct TimeArgument {
    std::string text;
    ExactTime time;
};

// What a command asks of one file's source.
struct SourceRequest {
    std::string input;         // a path, or "-" for standard input
    std::string input_format;  // empty: probe
    std::optional<TimeArgument> start, until;
    int threads = 1;  // more than 1: a seekable file of declared length may be cut into segments
    // Damaged data does not end the source: it seeks past each damaged
    // stretch (damage_recovery.h) and goes on.
    bool keep_going = false;
};

// The plan as the open completed it: what the source reads and what a sink
// needs to know of it.
struct CompletedPlan {
    host_session::StreamInfo info;
    FlacHeader header;            // read from the bytes the open read
    uint64_t start = 0;           // the first sample decoded
    uint64_t until = UINT64_MAX;  // the first sample not decoded (UINT64_MAX: none asked)
    uint64_t end = UINT64_MAX;    // the declared end within [start, until); UINT64_MAX: unknown
    // The segments' first samples: more than one, the PCM comes from
    // segments decoded at once.
    std::vector<uint64_t> segment_starts;
    int threads = 1;  // the threads the segments are decoded on
    WavFormat wav;

    bool in_segments() const { return segment_starts.size() > 1; }
    bool whole_stream() const { return start == 0 && until == UINT64_MAX; }
    // The PCM's size when the stream declares it, else -1.
    int64_t expected_bytes() const;
};

// How `jobs` threads are shared among `files` files on `cores` processors:
// how many files at once, and how many threads each of them gets. More
// than four threads a core only cost memory and switching.
struct ThreadShare {
    int files_at_once = 1;
    int threads_per_file = 1;
};
ThreadShare share_threads(size_t files, int jobs, int cores);

// share_threads for a command given `jobs` threads (0: one per available
// core), within what the address-space limit (ulimit -v) holds.
ThreadShare plan_threads(size_t files, int jobs);

// Decoding threads for an output that the sink's writers fill at its
// offsets (pcm_sink.h), out of `threads` on `cores` processors. One thread
// copies into the page cache about kCopiesPerDecode times as fast as one
// decodes, and the copies into one file take turns: once that many decoding
// threads take every processor, the writers get less than the processor
// they need and the segments wait for them, so one is left to them.
constexpr int kCopiesPerDecode = 15;
int threads_beside_writers(int threads, int cores);

// Audio a segment thread should have to itself at least: a shorter share
// costs more in opening and seeking than its thread gains.
constexpr uint64_t kLeastSecondsPerThread = 10;

// The threads worth giving `samples` samples at `sample_rate`: at most
// `threads`, one per kLeastSecondsPerThread of audio, at least one.
int threads_worth(int threads, uint64_t samples, int sample_rate);

// Segments shorter than this cost more in opening and seeking than they
// gain; files shorter than two of them are decoded in one pass.
constexpr uint64_t kLeastSegmentSamples = 1 << 16;

// The first samples of the segments that [first, end) is cut into for
// `threads` threads: a few segments per thread, so that a thread that falls
// behind delays little, each at least kLeastSegmentSamples and at most
// `most_samples` long. One segment (just `first`) when cutting does not pay.
std::vector<uint64_t> segment_starts(uint64_t first, uint64_t end, int threads, uint64_t most_samples);

// Most samples of a segment: segments wait in memory until their turn.
uint64_t in_order_segment_samples(int channels, int bytes_per_sample);

// Fills in `plan`'s segments and their threads for a file given `threads`:
// one segment where cutting does not pay (threads_worth, segment_starts),
// the stream cannot seek, its length is not declared or the input cannot be
// shared. The one place that decides whether a file is segmented.
void plan_segments(CompletedPlan &plan, int threads, bool input_shared);

#endif
