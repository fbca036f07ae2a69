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
#include "file_plan.h"
#include "host_session.h"
#include "pcm_source.h"
#include "progress.h"
#include "shared_input.h"

class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Opens the input and completes its plan; the failure, if any.
    std::optional<FileFailure> open(const SourceRequest &request);
    const CompletedPlan &plan() const { return plan_; }

    // Reads the PCM into `consume`, in stream order; `progress` (optional)
    // learns the length and is advanced as samples come. With the request's
    // keep_going, damaged data does not end it: each damaged stretch is
    // handed on as silence of its length and the read resumes past it in
    // one pass (damage_recovery.h), or, where nothing can pass it, ends
    // cleanly there; damaged() lists the stretches.
    SourceEnd read(FileProgress *progress, const PcmConsumer &consume);
    const std::vector<DamagedStretch> &damaged() const { return damaged_; }
    // The failure for a source that ended on `end.status`.
    FileFailure stopped(const SourceEnd &end) const;

private:
    FileFailure failure(FileFailure::Kind kind) const;
    SourceEnd read_plan(FileProgress *progress, const PcmConsumer &consume);
    // Goes on past each damaged stretch that `end` and the reads after it meet.
    SourceEnd read_past_damage(SourceEnd end, FileProgress *progress, const PcmConsumer &consume);
    // Hands on silence for [first, end); false when the consumer stopped.
    bool hand_on_silence(uint64_t first, uint64_t end, FileProgress *progress, const PcmConsumer &consume);

    SourceRequest request_;
    host_session::SharedInput shared_;
    host_session::Session session_;
    CompletedPlan plan_;
    uint64_t seek_budget_ = UINT64_MAX;
    std::vector<DamagedStretch> damaged_;
};

#endif
