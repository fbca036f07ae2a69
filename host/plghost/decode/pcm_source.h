// Where a file's PCM comes from: one session read from its first sample to
// the end, or the samples cut into segments, each decoded by a session of
// its own over the one open file (a SharedInput) from an exact seek to the
// segment's first sample: the threads share the descriptor, and nothing of
// each other's decoding.
//
// Either way the PCM reaches the consumer in stream order, one call at a
// time, exactly as one pass delivers it, and the source ends with the
// status and the sample position one pass would end with. A segment that
// cannot start where it should (its seek fails, costs more than a few
// frames' reading or lands elsewhere; no session, memory or descriptor for
// it) is decoded by the segment before it, which reads on through it, so a
// segmented decode reads the stream about once whatever its seek table
// says. Only a failure of the data ends the file, where one pass meets it.
#ifndef HOST_PLGHOST_PCM_SOURCE_H
#define HOST_PLGHOST_PCM_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_plan.h"
#include "host_session.h"
#include "progress.h"

// Takes the bytes of whole samples, and may take the vector itself; false
// stops the source (the sink failed).
using PcmConsumer = std::function<bool(std::vector<uint8_t> &pcm)>;

struct SourceEnd {
    host_session::Status status;  // ok: the clean end of the stream
    uint64_t position = 0;        // the first sample not delivered
    bool consumer_stopped = false;
    // The sessions that decoded a share of their own: 1 for one pass, and
    // for segments that all folded into the first.
    size_t sessions_decoding = 1;
};

// Opens a fresh session over the same input (for a decode from the
// stream's start); empty when the input cannot be read again.
using Reopen = std::function<host_session::Status(host_session::Session &)>;

// Bytes a seek may read before it is taken for a failed one: a few frames'
// worth at most, beside what a search through a file of `file_bytes` needs.
uint64_t seek_read_budget(uint64_t file_bytes);

// Reads `session` (just opened) from the sample `first` to the end, or up
// to the sample `until` (UINT64_MAX: no limit). Where the format's seek to
// `first` fails, reads more than `seek_budget` bytes or lands elsewhere,
// the stream is decoded from its start through `reopen` and the samples
// before `first` dropped: --start reaches every sample the data holds.
SourceEnd read_in_one_pass(host_session::Session &session, uint64_t first, uint64_t until,
                           uint64_t seek_budget, const Reopen &reopen, FileProgress *progress,
                           const PcmConsumer &consume);

struct SegmentedInput {
    const host_session::SharedInput *input = nullptr;  // read by every segment
    uint64_t seek_budget = UINT64_MAX;                 // see seek_read_budget
    std::string input_format;                          // empty: probe
    host_session::StreamInfo info;                     // as the file's first open found it
    uint64_t first = 0;                                // the first sample wanted
    // The first sample not wanted (UINT64_MAX: none). The last segment reads
    // past the declared total up to it, as one pass does.
    uint64_t until = UINT64_MAX;
    int threads = 1;
    std::vector<uint64_t> starts;  // the segments' first samples (segment_starts)
    // STREAMINFO's largest block, in samples (0: unknown): a segment's
    // buffer has room for its share and the frame that reaches past it.
    uint64_t largest_block = 0;
};

// Decodes `input` in the segments its `starts` give, each segment with a
// session of its own over `input.input`.
SourceEnd read_in_segments(const SegmentedInput &input, FileProgress *progress, const PcmConsumer &consume);

// The calls a segmented read makes of one session over the input, as
// host_session::Session answers them: the seam through which the tests
// script opens, blocks, seeks and failures.
class SegmentSession {
public:
    virtual ~SegmentSession() = default;
    // Opens over the input, in the input's format; again after a failure.
    virtual host_session::Status open() = 0;
    virtual bool is_open() const = 0;
    virtual const host_session::StreamInfo &info() const = 0;
    virtual host_session::Status read(host_session::PcmBlock &block) = 0;
    // As Session::read_more; by default through read(), copying the block.
    virtual host_session::Status read_more(host_session::PcmBlock &block);
    virtual host_session::Status seek(uint64_t sample) = 0;
    virtual host_session::Status skip_to(uint64_t sample) = 0;
    virtual uint64_t position() const = 0;
    virtual void limit_reading(uint64_t bytes) = 0;
};
// A new session, not yet open; may throw std::bad_alloc. Called from the
// segments' threads at once.
using SegmentSessions = std::function<std::unique_ptr<SegmentSession>()>;

// As above, through the sessions `sessions` makes (`input.input` unused).
SourceEnd read_in_segments(const SegmentedInput &input, const SegmentSessions &sessions,
                           FileProgress *progress, const PcmConsumer &consume);

#endif
