#include "damage_recovery.h"

#include <algorithm>
#include <new>

namespace {

using host_session::ErrorKind;
using host_session::Status;
using Result = ProbeAnswer::Result;

// Steps of one frame before the steps begin to double: damage of a few
// frames is passed frame by frame, a long damaged stretch in few seeks.
constexpr uint64_t kSingleSteps = 8;

uint64_t steps_at(uint64_t attempt)
{
    if (attempt <= kSingleSteps)
        return attempt;
    const uint64_t doublings = attempt - kSingleSteps;
    return doublings >= 48 ? UINT64_MAX : kSingleSteps << doublings;
}

}  // namespace

ResumeSearch resume_search(uint64_t damaged_at, uint64_t end, unsigned min_block, unsigned max_block)
{
    ResumeSearch search;
    search.damaged_at = damaged_at;
    search.end = end;
    // STREAMINFO's one block size: frames begin at its multiples.
    if (min_block > 0 && min_block == max_block)
        search.fixed_block = max_block;
    else if (max_block > 0)
        search.step = max_block;
    return search;
}

Resume find_resume(const ResumeSearch &search, const SeekProbe &probe)
{
    Resume resume;
    resume.sample = search.end;
    if (search.damaged_at >= search.end)
        return resume;
    const uint64_t grain = search.fixed_block > 0 ? search.fixed_block : 1;
    const uint64_t stride = search.fixed_block > 0 ? search.fixed_block : std::max(search.step, 1u);
    // Samples known to lie in damage, and the first candidate of each step
    // on: the damaged frame's first sample.
    uint64_t bad = search.damaged_at / grain * grain;
    const uint64_t base = bad;
    const uint64_t last = (search.end - 1) / grain * grain;  // the last frame's first sample, or last sample
    auto ask = [&](uint64_t sample) {
        ++resume.probes;
        return probe(sample);
    };

    uint64_t good = UINT64_MAX;
    for (uint64_t attempt = 1; resume.probes < search.budget; ++attempt) {
        const uint64_t steps = steps_at(attempt);
        const uint64_t reach = steps > (last - base) / stride ? last : base + steps * stride;
        if (reach <= bad)
            return resume;  // nothing decodes cleanly before the end
        const ProbeAnswer answer = ask(reach);
        if (answer.result == Result::failed) {
            resume.failure = answer.failure;
            return resume;
        }
        if (answer.result == Result::clean) {
            good = reach;
            break;
        }
        bad = reach;
    }
    if (good == UINT64_MAX)
        return resume;
    // Between the last damaged candidate and the clean one lies one frame's
    // start: the first clean sample. Candidates past one step may have
    // jumped over clean frames; the halving looks for the earliest.
    while (good - bad > grain && resume.probes < search.budget) {
        const uint64_t middle = bad + (good - bad) / grain / 2 * grain;
        const ProbeAnswer answer = ask(middle);
        if (answer.result == Result::failed) {
            resume.failure = answer.failure;
            return resume;
        }
        if (answer.result == Result::clean)
            good = middle;
        else
            bad = middle;
    }
    resume.sample = good;
    return resume;
}

SeekProbe session_probe(const host_session::SharedInput &input, const std::string &format,
                        const host_session::StreamInfo &info, uint64_t seek_budget)
{
    return [&input, format, info, seek_budget](uint64_t sample) {
        ProbeAnswer answer;
        try {
            host_session::Session session;
            const Status opened = session.open_to_seek(input, format);
            if (!opened.ok()) {
                // The input opened before: what fails now is the process's
                // resources, or the input itself.
                answer.result = Result::failed;
                answer.failure = opened;
                return answer;
            }
            const host_session::StreamInfo &found = session.info();
            if (found.channels != info.channels || found.bytes_per_sample != info.bytes_per_sample ||
                found.total_samples != info.total_samples || !found.seekable)
                return answer;
            host_session::PcmBlock block;
            session.limit_reading(seek_budget);
            Status status = session.seek(sample);
            if (status.ok())
                status = session.read(block);
            if (status.kind == ErrorKind::out_of_memory) {
                answer.result = Result::failed;
                answer.failure = status;
            } else if (status.ok() && block.samples > 0 && block.first_sample == sample) {
                answer.result = Result::clean;
            }
        } catch (const std::bad_alloc &) {
            answer.result = Result::failed;
            answer.failure.kind = ErrorKind::out_of_memory;
        }
        return answer;
    };
}
