/*
 * Turns a FileFailure into its reason, its whole line and its exit code. file_failure_words picks
 * the reason by kind and leaves stopped decodes and unreadable signatures to helpers;
 * file_failure_line adds the escaped input name or the hint about formats. The line and the exit
 * code share unknown_format, so both treat the same failures as usage mistakes.
 */
#include "file_failure_words.h"

#include "damage_words.h"
#include "decode_reasons.h"
#include "exit_codes.h"
#include "failure_words.h"
#include "file_names.h"
#include "sample_time.h"

namespace {

using Kind = FileFailure::Kind;

bool unknown_format(const FileFailure &failure)
{
    return failure.kind == Kind::not_opened && failure.status.kind == host_session::ErrorKind::unknown_format;
}

// --start in seconds: a clock time ("1:30") as the seconds of its sample.
std::string start_seconds(const FileFailure &failure)
{
    // Text without a colon is repeated as typed. For "1:30" at 44100 Hz, a start of 3969000
    // samples gives "90".
    if (failure.start_text.find(':') == std::string::npos)
        return failure.start_text;
    return seconds_text(failure.start, failure.info.sample_rate);
}

std::string signature_problem_words(const StreamSignature &signature)
{
    switch (signature.problem) {
    case StreamSignature::Problem::out_of_memory: return "out of memory";
    case StreamSignature::Problem::no_streaminfo_in_limit:
        return "no STREAMINFO block in the stream's first " + std::to_string(signature.searched) + " bytes";
    // Both of these leave the switch for the general sentence, which states no byte count.
    case StreamSignature::Problem::no_streaminfo:
    case StreamSignature::Problem::none: break;
    }
    return "no STREAMINFO block in the bytes read";
}

// Where a decode that stopped stood, and why.
std::string stop_words(const FileFailure &failure)
{
    const bool started_later = !failure.start_text.empty();
    // Tested before the seek case, so that a start past the end is worded as such. Here position
    // stands where file_failure_words passes total_samples.
    if (started_later && failure.status.kind == host_session::ErrorKind::past_end)
        return start_past_end(start_seconds(failure), failure.position, failure.info.sample_rate);
    if (started_later && is_failed_seek(failure.status))
        return "cannot start at " + start_seconds(failure) +
               " s: " + failure_words(failure.status, failure.header, failure.frame_mismatch);
    return stopped_reason(failure.info, failure.position, failure.status, failure.frame_mismatch);
}

}  // namespace

std::string file_failure_words(const FileFailure &failure)
{
    switch (failure.kind) {
    case Kind::not_opened: return failure_words(failure.status, failure.header, failure.frame_mismatch);
    case Kind::depth_not_decoded:
    case Kind::undecodable: return undecodable_reason(failure.info);
    case Kind::start_past_end:
        return start_past_end(start_seconds(failure), failure.info.total_samples, failure.info.sample_rate);
    case Kind::until_at_start:
        return "--until " + shown_name(failure.until_text) + " is the same sample as the start at " +
               std::to_string(failure.info.sample_rate) + " Hz: nothing to decode";
    case Kind::stopped: return stop_words(failure);
    case Kind::no_audio: return "no audio decoded";
    case Kind::md5_mismatch: return "MD5 mismatch";
    case Kind::signature_unreadable:
        return "cannot read the MD5 signature: " + signature_problem_words(failure.header.signature);
    case Kind::out_of_memory: return "out of memory";
    case Kind::damaged: return damage_summary_words(failure);
    }
    // Reached only by a kind with no case above.
    return std::string();
}

std::string file_failure_line(const FileFailure &failure)
{
    // The format name is at fault, not the input, so the input's name is left out of the line.
    if (unknown_format(failure))
        return file_failure_words(failure) + " (plghost formats lists them)";
    return shown_name(failure.input) + ": " + file_failure_words(failure);
}

int file_failure_exit_code(const FileFailure &failure)
{
    return unknown_format(failure) ? kExitUsage : kExitFileError;
}
