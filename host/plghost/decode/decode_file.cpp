#include "decode_file.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>

#include "decode_reasons.h"
#include "failure_words.h"
#include "file_names.h"
#include "flac_header.h"
#include "host_session.h"
#include "output_file.h"
#include "pcm_sink.h"
#include "pcm_source.h"
#include "sample_time.h"
#include "shared_input.h"
#include "stream_signature.h"

namespace {

using host_session::ErrorKind;
using host_session::Status;
using host_session::StreamInfo;

DecodeOutcome failure(const std::string &subject, const std::string &reason)
{
    return {kExitFileError, shown_name(subject) + ": " + reason};
}

// --start in seconds, as the messages give it: a clock time ("1:30") as
// the seconds of its sample.
std::string start_seconds(const DecodePlan &plan, const StreamInfo &info)
{
    if (plan.start.find(':') == std::string::npos)
        return plan.start;
    return seconds_text(time_to_sample(plan.start_time, info.sample_rate), info.sample_rate);
}

// The one line for a decode that stopped: where it stood and why.
std::string stop_reason(const DecodePlan &plan, const StreamInfo &info, uint64_t position,
                        const Status &status)
{
    if (!plan.start.empty() && status.kind == ErrorKind::past_end)
        return start_past_end(start_seconds(plan, info), position, info.sample_rate);
    if (!plan.start.empty() && is_failed_seek(status))
        return "cannot start at " + start_seconds(plan, info) + " s: " + failure_words(status, plan.input);
    return stopped_reason(plan.input, info, position, status);
}

DecodeOutcome sink_failure(const DecodePlan &plan, const PcmSink &sink, const OutputFile &output,
                           const StreamInfo &info, uint64_t declared_samples)
{
    switch (sink.result()) {
    case PcmSink::Result::cannot_create:
        // The file made is the temporary one in the output's folder: a
        // folder that refuses it is named, even when the output could be
        // written in place.
        if (output.replacing())
            return failure(output.name(), "cannot replace it: the file that replaces it when whole cannot be "
                                          "created in the folder " +
                                              shown_name(output.creation_folder()) + ": " +
                                              system_words(sink.error()));
        if (!output.creation_folder().empty())
            return failure(output.name(), "cannot create a file in the folder " +
                                              shown_name(output.creation_folder()) + ": " +
                                              system_words(sink.error()));
        return failure(output.name(), "cannot create: " + system_words(sink.error()));
    case PcmSink::Result::size_mismatch: {
        const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
        return failure(plan.input, "the stream holds " + std::to_string(sink.data_bytes() / sample_bytes) +
                                       " samples, not the " + std::to_string(declared_samples) +
                                       " its header declares, so the WAV header on " +
                                       shown_name(output.name()) + " is wrong");
    }
    default: return failure(output.name(), "cannot write: " + system_words(sink.error()));
    }
}

DecodeOutcome decode(const DecodePlan &plan, FileProgress *progress, FILE *results)
{
    OutputFile output(plan.output, results);
    const std::string refusal = output.check(plan.input, plan.overwrite);
    if (!refusal.empty())
        return failure(output.name(), refusal);

    // As flac -d does, a decode of the whole stream is checked against the
    // MD5 signature, read from the bytes the open reads.
    const bool checked = plan.check_md5 && plan.start.empty() && plan.until.empty();
    // A regular file is opened once: every session of the decode reads that
    // descriptor, so a file renamed over the path meanwhile changes nothing.
    host_session::SharedInput shared;
    Status opened = host_session::can_share(plan.input) ? shared.open(plan.input) : Status();
    host_session::Session session;
    FlacHeaderReader header_reader;
    if (opened.ok())
        opened = shared.is_open() ? session.open(shared, plan.input_format, header_reader.observer())
                                  : session.open(plan.input, plan.input_format, header_reader.observer());
    const FlacHeader header = header_reader.header();
    if (!opened.ok()) {
        const OpenFailure failed = open_failure(plan.input, opened, header);
        return {failed.exit_code, failed.message};
    }
    const StreamInfo info = session.info();
    const std::string undecodable = undecodable_reason(info);
    if (!undecodable.empty())
        return failure(plan.input, undecodable);

    uint64_t start = 0;
    if (!plan.start.empty()) {
        start = time_to_sample(plan.start_time, info.sample_rate);
        if (info.total_known && start >= info.total_samples)
            return failure(plan.input,
                           start_past_end(start_seconds(plan, info), info.total_samples, info.sample_rate));
    }
    // --until's sample is the first not decoded; the declared end comes
    // before it, unless the stream holds more than it declares.
    const uint64_t until =
        plan.until.empty() ? UINT64_MAX : time_to_sample(plan.until_time, info.sample_rate);
    if (until <= start)
        return failure(plan.input, "--until " + plan.until + " is the same sample as the start at " +
                                       std::to_string(info.sample_rate) + " Hz: nothing to decode");
    const uint64_t end = std::min(info.total_known ? info.total_samples : UINT64_MAX, until);
    const bool end_known = end != UINT64_MAX;
    if (progress) {
        progress->sample_rate = info.sample_rate;
        progress->total = end_known ? end - start : 0;
    }

    const WavFormat wav = {static_cast<unsigned>(info.channels), static_cast<unsigned>(info.sample_rate),
                           static_cast<unsigned>(info.bits_per_sample),
                           tagged_channel_mask(header.metadata, static_cast<unsigned>(info.channels))};
    const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
    const int64_t expected_bytes = end_known ? static_cast<int64_t>((end - start) * sample_bytes) : -1;
    struct stat file;
    const uint64_t seek_budget = seek_read_budget(
        shared.is_open() && fstat(shared.descriptor(), &file) == 0 ? static_cast<uint64_t>(file.st_size) : 0);
    SegmentedInput segmented;
    segmented.input = &shared;
    segmented.seek_budget = seek_budget;
    // The format the first open settled on, probed or not: the segments'
    // opens need not find it again.
    segmented.input_format = info.format_name;
    segmented.info = info;
    segmented.first = start;
    segmented.until = until;
    segmented.threads =
        end_known && shared.is_open() ? threads_worth(plan.threads, end - start, info.sample_rate) : 1;
    const bool in_segments = worth_segmenting(segmented);
    PcmSink sink(output, plan.format, wav, expected_bytes, in_segments);
    // Only a signature that is there is checked: an encoder that did not
    // compute one stores zeros, and another input format has none.
    std::optional<PcmSignature> computed;
    const StreamSignature stored = checked ? header.signature : StreamSignature();
    if (stored.state == StreamSignature::State::present)
        computed.emplace(info.bytes_per_sample);
    // The PCM comes in stream order, one pass or segments: it is hashed as
    // it is written, before the sink may take it.
    const PcmConsumer consume = [&sink, &computed](std::vector<uint8_t> &pcm) {
        if (computed)
            computed->add(pcm.data(), pcm.size());
        return sink.write(pcm);
    };

    SourceEnd source_end;
    if (in_segments) {
        session.close();
        source_end = read_in_segments(segmented, progress, consume);
    } else {
        Reopen reopen;
        if (shared.is_open())
            reopen = [&shared, &info](host_session::Session &again) {
                return again.open(shared, info.format_name);
            };
        source_end = read_in_one_pass(session, start, until, seek_budget, reopen, progress, consume);
    }

    if (source_end.consumer_stopped)
        return sink_failure(plan, sink, output, info, end - start);
    if (!source_end.status.ok()) {
        sink.discard();
        return failure(plan.input, stop_reason(plan, info, source_end.position, source_end.status));
    }
    if (!sink.started())
        return failure(plan.input, "no audio decoded");
    if (computed && computed->digest() != stored.digest) {
        sink.discard();
        return failure(plan.input, "MD5 mismatch: the decoded audio is not what was encoded (a cut "
                                   "or damaged stream)");
    }
    if (sink.commit(plan.overwrite) != PcmSink::Result::ok)
        return sink_failure(plan, sink, output, info, end - start);
    return DecodeOutcome();
}

}  // namespace

DecodeOutcome decode_file(const DecodePlan &plan, FileProgress *progress, FILE *results)
{
    // What was written so far goes with the unwinding: a temporary file is
    // removed, an existing output stays as it was.
    try {
        return decode(plan, progress, results);
    } catch (const std::bad_alloc &) {
        return failure(plan.input, "out of memory");
    }
}
