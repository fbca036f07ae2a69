/*
 * Builds the sentences for streams that cannot be decoded and for decodes that stopped early.
 * undecodable_reason judges the stream's declared properties before decoding, and stopped_reason
 * describes a failure by the position reached. Both return text without the file's name, which
 * callers add.
 */
#include "decode_reasons.h"

#include "failure_words.h"
#include "sample_time.h"

namespace {

std::string at_sample(uint64_t sample, int rate)
{
    return "sample " + std::to_string(sample) + " (" + seconds_text(sample, rate) + " s)";
}

}  // namespace

bool depth_decoded(int bits_per_sample)
{
    return bits_per_sample == 8 || bits_per_sample == 16;
}

std::string depth_not_decoded_words(int bits_per_sample)
{
    return std::to_string(bits_per_sample) + " bits per sample; the plug-in decodes 8 and 16";
}

// An empty answer means decodable, and test_file relies on that. Unknown values are tested before
// the supported depths, so a depth of 0 is reported as unknown rather than as an unsupported depth
// of 0 bits.
std::string undecodable_reason(const host_session::StreamInfo &info)
{
    if (info.sample_rate <= 0)
        return "cannot decode: the stream's sample rate is unknown";
    if (info.channels <= 0)
        return "cannot decode: the stream's channel count is unknown";
    if (info.bits_per_sample <= 0)
        return "cannot decode: the stream's sample depth is unknown";
    if (!depth_decoded(info.bits_per_sample))
        return "cannot decode a sample depth of " + std::to_string(info.bits_per_sample) +
               " bits (8 or 16 only)";
    return std::string();
}

std::string stopped_reason(const host_session::StreamInfo &info, uint64_t position,
                           const host_session::Status &status, const std::optional<FrameMismatch> &frame)
{
    std::string where = "decoding stopped";
    // "Before the end" can only be claimed when the stream declares its length; otherwise just the
    // position is given.
    if (info.total_known)
        where += " before the end of the stream, at " + at_sample(position, info.sample_rate) + " of " +
                 std::to_string(info.total_samples) + " (" +
                 seconds_text(info.total_samples, info.sample_rate) + " s)";
    else
        where += " at " + at_sample(position, info.sample_rate);
    return where + ": " + failure_words(status, FlacHeader(), frame);
}

// `seconds` is repeated exactly as passed in, while the stream's end is converted from samples.
std::string start_past_end(const std::string &seconds, uint64_t end, int sample_rate)
{
    return "start " + seconds + " s is at or past the end of the stream (" + seconds_text(end, sample_rate) +
           " s)";
}
