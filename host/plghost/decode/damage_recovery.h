// Where a decode that met damaged data goes on (--keep-going). The plug-in's
// decoder stays stopped after an error, so the host looks for the first
// frame past the damage that decodes cleanly through new sessions of the
// same input, each opened to seek and seeking to one candidate sample: a
// seek whose first PCM is its target found a clean frame there. The
// candidates step frame by frame (STREAMINFO's block size; for variable
// blocks its largest block, then halving back to the first clean sample),
// then ever further, within a bounded number of seeks per stretch.
#ifndef HOST_PLGHOST_DAMAGE_RECOVERY_H
#define HOST_PLGHOST_DAMAGE_RECOVERY_H

#include <stdint.h>

#include <functional>
#include <string>

#include "host_session.h"
#include "shared_input.h"

// What one seek to a candidate sample found.
struct ProbeAnswer {
    enum class Result {
        clean,    // the PCM begins at the target, decoded cleanly
        damaged,  // the frame there does not decode (or the seek cannot reach it)
        failed,   // the seek could not be tried at all: `failure` says why (memory, descriptors)
    };
    Result result = Result::damaged;
    host_session::Status failure;
};
using SeekProbe = std::function<ProbeAnswer(uint64_t sample)>;

// Seeks one stretch may cost: steps of one frame, then of doubling length to
// the end of any stream, and the halving back for variable blocks.
constexpr unsigned kResumeProbes = 64;

struct ResumeSearch {
    uint64_t damaged_at = 0;  // the first sample not decoded, inside a damaged frame
    uint64_t end = 0;         // the first sample not wanted: the declared end or --until
    // Every frame but the last holds this many samples, and begins at a
    // multiple of it; 0: the block size varies.
    unsigned fixed_block = 0;
    unsigned step = 4096;  // for variable blocks: the largest block
    unsigned budget = kResumeProbes;
};

struct Resume {
    host_session::Status failure;  // a probe that failed outright; then `sample` means nothing
    // The first sample of the first frame past the damage that decodes
    // cleanly; `end` when none does before it (or the budget ran out).
    uint64_t sample = 0;
    unsigned probes = 0;
};

// Finds where the decode resumes after damage at `search.damaged_at`.
Resume find_resume(const ResumeSearch &search, const SeekProbe &probe);

// The search for a stream as `header` of STREAMINFO gives it, `min_block`
// and `max_block` (0: not known).
ResumeSearch resume_search(uint64_t damaged_at, uint64_t end, unsigned min_block, unsigned max_block);

// A SeekProbe through a new session of `input` for each seek, opened to seek
// (Session::open_to_seek) in the input format `format`, reading at most
// `seek_budget` bytes for it; a session that finds the stream unlike
// `info` (its layout, its length) finds nothing clean.
SeekProbe session_probe(const host_session::SharedInput &input, const std::string &format,
                        const host_session::StreamInfo &info, uint64_t seek_budget);

#endif
