#include "file_pipeline.h"

#include <errno.h>

#include <new>

#include "file_source.h"
#include "ordered_pool.h"
#include "output_file.h"
#include "pcm_sink.h"
#include "signature_sink.h"

namespace {

FileOutcome input_failure(FileFailure failure)
{
    FileOutcome outcome;
    outcome.input = std::move(failure);
    return outcome;
}

FileOutcome output_failure(OutputFailure::Kind kind, const std::string &input, const OutputFile &output)
{
    FileOutcome outcome;
    outcome.output.emplace();
    outcome.output->kind = kind;
    outcome.output->input = input;
    outcome.output->output = output.name();
    return outcome;
}

FileOutcome sink_failure(const DecodePlan &plan, const PcmSink &sink, const OutputFile &output,
                         const CompletedPlan &completed)
{
    using Kind = OutputFailure::Kind;
    // An output that found no memory fails as the file's decode does then.
    if (sink.error() == ENOMEM) {
        FileFailure failed;
        failed.kind = FileFailure::Kind::out_of_memory;
        failed.input = plan.source.input;
        return input_failure(std::move(failed));
    }
    Kind kind = Kind::cannot_write;
    if (sink.result() == PcmSink::Result::cannot_create)
        kind = output.replacing()                  ? Kind::cannot_replace
               : !output.creation_folder().empty() ? Kind::cannot_create_in
                                                   : Kind::cannot_create;
    else if (sink.result() == PcmSink::Result::size_mismatch)
        kind = Kind::size_mismatch;
    // Replacing in place, a write fails in the temporary folder until the
    // copy over the old file begins.
    if (kind == Kind::cannot_write && output.in_place() && output.copy() != OutputFile::Copy::refused)
        kind = output.copy() == OutputFile::Copy::damaged ? Kind::copy_failed : Kind::cannot_write_first;
    FileOutcome outcome = output_failure(kind, plan.source.input, output);
    outcome.output->folder =
        kind == Kind::cannot_write_first ? output.staging_folder() : output.creation_folder();
    outcome.output->kept = output.kept();
    outcome.output->error = sink.error();
    const uint64_t sample_bytes =
        static_cast<uint64_t>(completed.info.channels) * completed.info.bytes_per_sample;
    outcome.output->held = sink.data_bytes() / sample_bytes;
    outcome.output->declared = completed.end - completed.start;
    return outcome;
}

// `output` is null for test, whose PCM goes to the MD5 sink alone.
FileOutcome run(const DecodePlan &plan, OutputFile *output, FileProgress *progress)
{
    if (output) {
        switch (output->obstacle(plan.overwrite)) {
        case OutputFile::Obstacle::folder:
            return output_failure(OutputFailure::Kind::is_folder, plan.source.input, *output);
        case OutputFile::Obstacle::exists:
            return output_failure(OutputFailure::Kind::exists, plan.source.input, *output);
        case OutputFile::Obstacle::none: break;
        }
    }

    // Segments into an output that can seek are written at their offsets by
    // the sink's writers, which need processor time beside the decoding.
    SourceRequest request = plan.source;
    if (output && output->will_seek())
        request.threads = threads_beside_writers(request.threads, available_cores());
    FileSource source;
    if (std::optional<FileFailure> failed = source.open(request))
        return input_failure(std::move(*failed));
    const CompletedPlan &completed = source.plan();
    const StreamSignature &stored = completed.header.signature;
    // Without an output the check is the point: a signature that does not
    // read fails the file before any decoding.
    if (!output && stored.state == StreamSignature::State::unreadable) {
        FileFailure failed = source.stopped(SourceEnd());
        failed.kind = FileFailure::Kind::signature_unreadable;
        return input_failure(std::move(failed));
    }

    std::optional<PcmSink> sink;
    if (output)
        sink.emplace(*output, plan.format, completed.wav, completed.expected_bytes(),
                     completed.in_segments());
    // As flac -d does, a decode of the whole stream is checked against the
    // MD5 signature, read from the bytes the open read.
    const bool checked = plan.check_md5 && completed.whole_stream();
    SignatureSink signature(checked ? stored : StreamSignature(), completed.info.bytes_per_sample);
    // The PCM comes in stream order, one pass or segments: it is hashed as
    // it is written, before the sink may take it. A write that runs out of
    // memory has taken nothing, and the source hands its PCM on again (or
    // fails): the hash forgets it too.
    const SourceEnd end = source.read(progress, [&sink, &signature](std::vector<uint8_t> &pcm) {
        signature.write(pcm);
        if (!sink)
            return true;
        try {
            return sink->write(pcm);
        } catch (const std::bad_alloc &) {
            signature.take_back_last();
            throw;
        }
    });

    FileOutcome outcome;
    if (end.consumer_stopped) {
        outcome = sink_failure(plan, *sink, *output, completed);
    } else if (!end.status.ok()) {
        if (sink)
            sink->discard();
        outcome = input_failure(source.stopped(end));
    } else if (!source.damaged().empty()) {
        // Decoded past damage (--keep-going): the output the user asked for
        // is kept, and the MD5 check does not apply to it.
        FileFailure failed = source.stopped(end);
        failed.kind = FileFailure::Kind::damaged;
        failed.damaged = source.damaged();
        failed.end = completed.end;
        const bool written = sink && sink->started();
        if (written && sink->commit(plan.overwrite) != PcmSink::Result::ok) {
            outcome = sink_failure(plan, *sink, *output, completed);
            outcome.damage = std::move(failed);
        } else {
            outcome = input_failure(std::move(failed));
            outcome.output_kept = written;
        }
    } else if (signature.bytes() == 0) {
        FileFailure failed = source.stopped(end);
        failed.kind = FileFailure::Kind::no_audio;
        outcome = input_failure(std::move(failed));
    } else if (!signature.matches()) {
        if (sink)
            sink->discard();
        FileFailure failed = source.stopped(end);
        failed.kind = FileFailure::Kind::md5_mismatch;
        outcome = input_failure(std::move(failed));
    } else if (sink && sink->commit(plan.overwrite) != PcmSink::Result::ok) {
        outcome = sink_failure(plan, *sink, *output, completed);
    } else {
        outcome.signature_checked = signature.checks();
    }
    outcome.sessions_decoding = end.sessions_decoding;
    return outcome;
}

}  // namespace

FileOutcome run_file(const DecodePlan &plan, FileProgress *progress, FILE *results)
{
    std::optional<OutputFile> output;
    if (plan.writes_output)
        output.emplace(plan.output, results);
    FileOutcome outcome;
    // What was written so far goes with the unwinding: a temporary file is
    // removed, an existing output stays as it was.
    try {
        outcome = run(plan, output ? &*output : nullptr, progress);
    } catch (const std::bad_alloc &) {
        FileFailure failed;
        failed.kind = FileFailure::Kind::out_of_memory;
        failed.input = plan.source.input;
        outcome = input_failure(std::move(failed));
    }
    outcome.wrote_in_place = output && output->opened_in_place();
    if (outcome.ok() && output && output->in_place()) {
        InPlaceReplacement &replaced = outcome.replaced_in_place.emplace();
        replaced.reason = output->replacement() == OutputFile::Replacement::in_place_for_links
                              ? InPlaceReplacement::Reason::links
                              : InPlaceReplacement::Reason::folder;
        replaced.output = output->name();
        replaced.links = output->links();
        replaced.folder = output->refusing_folder();
        replaced.staging_folder = output->staging_folder();
    }
    return outcome;
}

bool counts_as_failed(const DecodePlan &plan, const FileOutcome &outcome)
{
    return !outcome.ok() && (plan.writes_output || !outcome.depth_not_decoded());
}

void run_files(const std::vector<DecodePlan> &plans, int files_at_once, std::deque<FileProgress> &progress,
               FILE *results, const std::function<void(size_t, const FileOutcome &)> &finished)
{
    std::vector<FileOutcome> outcomes(plans.size());
    run_in_order_within_limits(
        plans.size(), files_at_once,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            progress[index].done = 0;
            FileOutcome &outcome = outcomes[index];
            outcome = run_file(plans[index], &progress[index], results);
            // A file tried again later waits, and what it did is undone.
            if (!outcome.ok() && short_of_resources(outcome)) {
                progress[index].state = FileProgress::waiting;
                progress[index].done = 0;
                return WorkEnd::short_of_resources;
            }
            progress[index].state =
                counts_as_failed(plans[index], outcome) ? FileProgress::failed : FileProgress::finished;
            return WorkEnd::done;
        },
        [&](size_t index) { finished(index, outcomes[index]); });
}
