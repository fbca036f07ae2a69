/*
 * Runs one plan to its end: checks the output name, opens the input, settles the first sample,
 * then lets a source push PCM through a callback into the sink, which is committed once the stream
 * has ended cleanly. A failure comes back as a DecodeOutcome with an exit code and one message,
 * naming the input or the output, whichever is at fault. When writing fails, the reason lies in
 * the sink and not in the source's status, so consumer_stopped has to be looked at first.
 */
#include "decode_file.h"

#include <string.h>

#include <new>

#include "decode_reasons.h"
#include "file_names.h"
#include "flac_metadata.h"
#include "host_session.h"
#include "output_file.h"
#include "pcm_sink.h"
#include "pcm_source.h"
#include "sample_time.h"

namespace {

using host_session::ErrorKind;
using host_session::Status;
using host_session::StreamInfo;

DecodeOutcome failure(const std::string &subject, const std::string &reason)
{
    return {kExitFileError, subject + ": " + reason};
}

// The one line for a decode that stopped: where it stood and why.
std::string stop_reason(const DecodePlan &plan, const StreamInfo &info, uint64_t position, const Status &status)
{
    // With a start asked for, past_end is worded as a start beyond the stream, and the position
    // takes the place of the declared total that decode() passes in its own check.
    if (!plan.start.empty() && status.kind == ErrorKind::past_end)
        return start_past_end(plan.start, position, info.sample_rate);
    if (!plan.start.empty() && status.kind == ErrorKind::seek_failed)
        return "cannot start at " + plan.start + " s: " + status.reason;
    return stopped_reason(info, position, status);
}

DecodeOutcome sink_failure(const DecodePlan &plan, const PcmSink &sink, const OutputFile &output,
                           const StreamInfo &info, uint64_t start)
{
    switch (sink.result()) {
    case PcmSink::Result::cannot_create:
        return failure(output.name(), std::string("cannot create: ") + strerror(sink.error()));
    case PcmSink::Result::size_mismatch: {
        // One sample covers all channels, so 2 channels of 2 bytes make 4 bytes, and 400 data
        // bytes are reported as 100 samples. The declared count is lessened by the start, because
        // the sink received nothing from before it.
        const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
        return failure(plan.input, "the stream holds " + std::to_string(sink.data_bytes() / sample_bytes) +
                                       " samples, not the " + std::to_string(info.total_samples - start) +
                                       " its header declares, so the WAV header on " + output.name() +
                                       " is wrong");
    }
    default:
        return failure(output.name(), std::string("cannot write: ") + strerror(sink.error()));
    }
}

DecodeOutcome decode(const DecodePlan &plan, FileProgress *progress, FILE *results)
{
    OutputFile output(plan.output.empty() ? default_output_name(plan.input, output_format_name(plan.format))
                                          : plan.output,
                      results);
    // Done before the input is opened, so a refused output name costs no decoding.
    const std::string refusal = output.check(plan.input, plan.overwrite);
    if (!refusal.empty())
        return failure(output.name(), refusal);

    host_session::Session session;
    const Status opened = session.open(plan.input, plan.input_format);
    if (!opened.ok()) {
        const OpenFailure failed = open_failure(plan.input, opened);
        return {failed.exit_code, failed.message};
    }
    // A copy, because the session may be closed below while the messages still need these values.
    const StreamInfo info = session.info();
    const std::string undecodable = undecodable_reason(info);
    if (!undecodable.empty())
        return failure(plan.input, undecodable);

    uint64_t start = 0;
    if (!plan.start.empty()) {
        seconds_to_sample(plan.start, info.sample_rate, &start);  // the text was checked with the plan
        // A start equal to the total is refused too, as no sample would be left. Past this check,
        // total_samples - start cannot wrap below zero wherever the total is known.
        if (info.total_known && start >= info.total_samples)
            return failure(plan.input, start_past_end(plan.start, info.total_samples, info.sample_rate));
        const Status sought = session.seek(start);
        if (!sought.ok())
            return failure(plan.input, stop_reason(plan, info, session.position(), sought));
    }
    if (progress) {
        progress->sample_rate = info.sample_rate;
        // Counts from the start, not from the file's first sample; 0 stands for an unknown total.
        progress->total = info.total_known ? info.total_samples - start : 0;
    }

    const WavFormat wav = {static_cast<unsigned>(info.channels), static_cast<unsigned>(info.sample_rate),
                           static_cast<unsigned>(info.bits_per_sample),
                           tagged_channel_mask(plan.input, static_cast<unsigned>(info.channels))};
    const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
    // The data size the sink is told to expect, or -1 when the stream declares no length. A total
    // of 44100 samples from start 4100 at 4 bytes each gives 40000 × 4 = 160000.
    const int64_t expected_bytes =
        info.total_known ? static_cast<int64_t>((info.total_samples - start) * sample_bytes) : -1;
    SegmentedInput segmented;
    segmented.path = plan.input;
    // The format the first open settled on, probed or not: the segments'
    // opens need not find it again.
    segmented.input_format = info.format_name;
    segmented.info = info;
    segmented.first = start;
    segmented.threads = plan.threads;
    // Settled before the sink is made, because the sink's constructor takes the answer.
    const bool in_segments = worth_segmenting(segmented);
    PcmSink sink(output, plan.format, wav, expected_bytes, in_segments);
    // Holds the sink by reference, so the sink has to outlive the read below. A false from write()
    // is what stops the source.
    const PcmConsumer consume = [&sink](std::vector<uint8_t> &pcm) { return sink.write(pcm); };

    SourceEnd end;
    if (in_segments) {
        // The segmented read is not handed this session, and what it needs of it was copied into
        // segmented.
        session.close();
        end = read_in_segments(segmented, progress, consume);
    } else {
        end = read_in_one_pass(session, progress, consume);
    }

    if (end.consumer_stopped)
        return sink_failure(plan, sink, output, info, start);
    if (!end.status.ok()) {
        sink.discard();
        return failure(plan.input, stop_reason(plan, info, end.position, end.status));
    }
    // A stream can end cleanly without having given the sink anything; that counts as a failure of
    // the input, not as an empty output.
    if (!sink.started())
        return failure(plan.input, "no audio decoded");
    if (sink.commit(plan.overwrite) != PcmSink::Result::ok)
        return sink_failure(plan, sink, output, info, start);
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
