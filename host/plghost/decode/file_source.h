// The one source of a file's PCM, for decode and test alike: the input
// opened once (a regular file's descriptor shared by every session), the
// plan completed once from what the open found (the samples to decode, the
// end, the segments, the WAV format), and the PCM read in one pass or in
// segments into whatever sink the command brings. Every way a file can end
// without its PCM is a FileFailure: a kind and its facts, worded by
// file_failure_words (text/).
#ifndef HOST_PLGHOST_FILE_SOURCE_H
#define HOST_PLGHOST_FILE_SOURCE_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "file_failure.h"
#include "flac_header.h"
#include "host_session.h"
#include "pcm_source.h"
#include "progress.h"
#include "sample_time.h"
#include "shared_input.h"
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

class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Opens the input and completes its plan; the failure, if any.
    std::optional<FileFailure> open(const SourceRequest &request);
    const CompletedPlan &plan() const { return plan_; }

    // Reads the PCM into `consume`, in stream order; `progress` (optional)
    // learns the length and is advanced as samples come.
    SourceEnd read(FileProgress *progress, const PcmConsumer &consume);
    // The failure for a source that ended on `end.status`.
    FileFailure stopped(const SourceEnd &end) const;

private:
    FileFailure failure(FileFailure::Kind kind) const;

    SourceRequest request_;
    host_session::SharedInput shared_;
    host_session::Session session_;
    CompletedPlan plan_;
    uint64_t seek_budget_ = UINT64_MAX;
};

// Fills in `plan`'s segments and their threads for a file given `threads`:
// one segment where cutting does not pay (threads_worth, segment_starts),
// the stream cannot seek, its length is not declared or the input cannot be
// shared. The one place that decides whether a file is segmented.
void plan_segments(CompletedPlan &plan, int threads, bool input_shared);

#endif
