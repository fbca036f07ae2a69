#include "decode_file.h"

#include <errno.h>

#include <new>

#include "file_source.h"
#include "output_file.h"
#include "pcm_sink.h"
#include "signature_sink.h"

namespace {

DecodeOutcome input_failure(FileFailure failure)
{
    DecodeOutcome outcome;
    outcome.input = std::move(failure);
    return outcome;
}

DecodeOutcome output_failure(OutputFailure::Kind kind, const std::string &input, const OutputFile &output)
{
    DecodeOutcome outcome;
    outcome.output.emplace();
    outcome.output->kind = kind;
    outcome.output->input = input;
    outcome.output->output = output.name();
    return outcome;
}

DecodeOutcome sink_failure(const DecodePlan &plan, const PcmSink &sink, const OutputFile &output,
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
    DecodeOutcome outcome = output_failure(kind, plan.source.input, output);
    outcome.output->folder = output.creation_folder();
    outcome.output->error = sink.error();
    const uint64_t sample_bytes =
        static_cast<uint64_t>(completed.info.channels) * completed.info.bytes_per_sample;
    outcome.output->held = sink.data_bytes() / sample_bytes;
    outcome.output->declared = completed.end - completed.start;
    return outcome;
}

DecodeOutcome decode(const DecodePlan &plan, OutputFile &output, FileProgress *progress)
{
    switch (output.obstacle(plan.overwrite)) {
    case OutputFile::Obstacle::folder:
        return output_failure(OutputFailure::Kind::is_folder, plan.source.input, output);
    case OutputFile::Obstacle::exists:
        return output_failure(OutputFailure::Kind::exists, plan.source.input, output);
    case OutputFile::Obstacle::none: break;
    }

    FileSource source;
    if (std::optional<FileFailure> failed = source.open(plan.source))
        return input_failure(std::move(*failed));
    const CompletedPlan &completed = source.plan();

    PcmSink sink(output, plan.format, completed.wav, completed.expected_bytes(), completed.in_segments());
    // As flac -d does, a decode of the whole stream is checked against the
    // MD5 signature, read from the bytes the open read.
    const bool checked = plan.check_md5 && completed.whole_stream();
    SignatureSink signature(checked ? completed.header.signature : StreamSignature(),
                            completed.info.bytes_per_sample);
    // The PCM comes in stream order, one pass or segments: it is hashed as
    // it is written, before the sink may take it. A write that runs out of
    // memory has taken nothing, and the source hands its PCM on again (or
    // fails): the hash forgets it too.
    const SourceEnd end = source.read(progress, [&sink, &signature](std::vector<uint8_t> &pcm) {
        signature.write(pcm);
        try {
            return sink.write(pcm);
        } catch (const std::bad_alloc &) {
            signature.take_back_last();
            throw;
        }
    });

    if (end.consumer_stopped)
        return sink_failure(plan, sink, output, completed);
    if (!end.status.ok()) {
        sink.discard();
        return input_failure(source.stopped(end));
    }
    if (!sink.started()) {
        FileFailure failed = source.stopped(end);
        failed.kind = FileFailure::Kind::no_audio;
        return input_failure(std::move(failed));
    }
    if (!signature.matches()) {
        sink.discard();
        FileFailure failed = source.stopped(end);
        failed.kind = FileFailure::Kind::md5_mismatch;
        return input_failure(std::move(failed));
    }
    if (sink.commit(plan.overwrite) != PcmSink::Result::ok)
        return sink_failure(plan, sink, output, completed);
    return DecodeOutcome();
}

}  // namespace

DecodeOutcome decode_file(const DecodePlan &plan, FileProgress *progress, FILE *results)
{
    OutputFile output(plan.output, results);
    DecodeOutcome outcome;
    // What was written so far goes with the unwinding: a temporary file is
    // removed, an existing output stays as it was.
    try {
        outcome = decode(plan, output, progress);
    } catch (const std::bad_alloc &) {
        FileFailure failed;
        failed.kind = FileFailure::Kind::out_of_memory;
        failed.input = plan.source.input;
        outcome = input_failure(std::move(failed));
    }
    outcome.wrote_in_place = output.opened_in_place();
    return outcome;
}
