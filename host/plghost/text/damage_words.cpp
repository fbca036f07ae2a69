/*
 * Puts the damage noted in a FileFailure into words: one line per lost stretch, then a summary of
 * the total loss. Stretches are half-open, from first up to but not including end, and an end of
 * UINT64_MAX means that the loss runs to an unknown end. The line and summary functions both test
 * for that value before doing arithmetic with it.
 */
#include "damage_words.h"

#include "failure_words.h"
#include "file_names.h"
#include "mul_div.h"
#include "sample_time.h"

namespace {

using Then = DamagedStretch::Then;

// The failure's own words come first, followed by why decoding could not resume after the stretch.
// Silenced stretches and those where the input ends need no such addition.
std::string cause_words(const DamagedStretch &stretch, const FileFailure &failure)
{
    const std::string cause = failure_words(stretch.cause, failure.header);
    switch (stretch.then) {
    case Then::silenced:
    case Then::input_ends: return cause;
    case Then::cannot_seek: return cause + ", and the input cannot seek past it (a pipe or standard input)";
    case Then::no_length: return cause + ", and the stream declares no length, which a seek past it needs";
    case Then::nothing_after: return cause + ", and no frame after it decodes";
    }
    return cause;
}

// The share `part` is of `whole`, in hundredths of a per cent, rounded.
std::string share_text(uint64_t part, uint64_t whole)
{
    // Integer arithmetic in units of 0.01%: 8192 of 308700 gives 265, printed as "2.65%". `whole`
    // must not be zero, which damage_summary_words ensures by requiring end > start.
    uint64_t basis_points = 0;
    portable::mul_div_u64(part, 10000, whole, portable::Rounding::nearest, &basis_points);
    // A loss that rounds to zero, such as 1 of 308700, must not read as "0.00%".
    if (basis_points == 0 && part > 0)
        return "less than 0.01%";
    // The fraction is padded to two digits: 205 becomes "2.05%", not "2.5%".
    const std::string fraction = std::to_string(basis_points % 100);
    return std::to_string(basis_points / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction + "%";
}

}  // namespace

std::string sample_clock_text(uint64_t sample, int sample_rate)
{
    uint64_t milliseconds = 0;
    // The rate is tested before the cast, which would turn a negative one into a huge divisor.
    // Rounding down names the millisecond the sample falls in: 81920 at 44100 Hz gives 1857.
    if (sample_rate <= 0 || !portable::mul_div_u64(sample, 1000, static_cast<uint64_t>(sample_rate),
                                                   portable::Rounding::down, &milliseconds))
        return "unknown";
    return clock_text(milliseconds);
}

std::string damaged_stretch_words(const DamagedStretch &stretch, const FileFailure &failure, bool output)
{
    const int rate = failure.info.sample_rate;
    std::string words = "samples " + std::to_string(stretch.first) + " to ";
    // The last lost sample is end - 1, so a stretch from 81920 with end 86016 reads "81920 to
    // 86015". An unknown end has no last sample to name.
    if (stretch.end == UINT64_MAX)
        words += "the end (" + sample_clock_text(stretch.first, rate) + " to the end)";
    else
        words += std::to_string(stretch.end - 1) + " (" + sample_clock_text(stretch.first, rate) + " to " +
                 sample_clock_text(stretch.end - 1, rate) + ")";
    words += " lost";
    if (stretch.then == Then::silenced)
        words += output ? ", written as silence" : "";
    else
        words += output ? ", and the output ends before them" : ", and the check ends before them";
    return words + ": " + cause_words(stretch, failure);
}

std::vector<std::string> damaged_stretch_lines(const FileFailure &failure, bool output)
{
    std::vector<std::string> lines;
    for (const DamagedStretch &stretch : failure.damaged)
        lines.push_back(shown_name(failure.input) + ": " + damaged_stretch_words(stretch, failure, output));
    return lines;
}

uint64_t samples_lost(const FileFailure &failure)
{
    uint64_t lost = 0;
    // A stretch without a known end adds 0, since its length cannot be counted;
    // damage_summary_words mentions it separately.
    for (const DamagedStretch &stretch : failure.damaged)
        lost += stretch.end == UINT64_MAX ? 0 : stretch.end - stretch.first;
    return lost;
}

std::string damage_summary_words(const FileFailure &failure)
{
    const size_t count = failure.damaged.size();
    std::string words = "damaged: " + std::to_string(count) + (count == 1 ? " stretch, " : " stretches, ");
    const uint64_t lost = samples_lost(failure);
    // Requiring end > start keeps the subtraction from wrapping and the share's divisor above
    // zero.
    const bool end_known = failure.end != UINT64_MAX && failure.end > failure.start;
    if (end_known) {
        const uint64_t decoded = failure.end - failure.start;
        words += std::to_string(lost) + " of " + std::to_string(decoded) + " samples lost (" +
                 share_text(lost, decoded) + ")";
    } else {
        words += std::to_string(lost) + " samples lost";
        // Only the last stretch is looked at for an open end, as nothing can follow one that runs
        // to the end.
        if (!failure.damaged.empty() && failure.damaged.back().end == UINT64_MAX)
            words += ", and every sample from " + std::to_string(failure.damaged.back().first) +
                     " to the end, of unknown length";
    }
    // The MD5 remark appears only if the stream carries a signature and neither a start nor an
    // until text was given.
    if (failure.header.signature.state == StreamSignature::State::present && failure.start_text.empty() &&
        failure.until_text.empty())
        words += "; the MD5 check does not apply";
    return words;
}
