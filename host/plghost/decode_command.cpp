// plghost decode: the first audio stream, decoded through its codec, into a
// WAV or raw PCM file.
#include <errno.h>
#include <string.h>

#include <memory>

#include "commands.h"
#include "decode_reasons.h"
#include "flac_metadata.h"
#include "host_session.h"
#include "output_file.h"
#include "progress.h"
#include "sample_time.h"
#include "segmented_output.h"
#include "skipping_stream.h"
#include "wav_writer.h"

namespace {

using host_session::ErrorKind;
using host_session::Status;
using host_session::StreamInfo;

}  // namespace

// The folder part is cut off before the dot is looked for, so a dot in a folder's name is never
// taken for an extension.
std::string default_output_name(const std::string &input, const std::string &extension)
{
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".flac" stays whole and gives
    // ".flac.wav", while "a.b.flac" loses only its last part and gives "a.b.wav".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    // A path that ends in "/" has nothing after the slash, so "music/" gives "output.wav".
    if (name.empty())
        name = "output";
    return name + "." + extension;
}

namespace {

// The one line for a read that failed: where decoding stood and why.
std::string read_failure(const DecodeOptions &options, const host_session::Session &session, const Status &status)
{
    // A start beyond a declared length is refused in run_decode before any read, so past_end here
    // speaks of a stream whose end only the read found; the session's position then stands for
    // that end.
    const StreamInfo &info = session.info();
    const std::string start = "start " + options.start_seconds + " s";
    if (status.kind == ErrorKind::past_end)
        return start + " is at or past the end of the stream (" + seconds_text(session.position(), info.sample_rate) +
               " s)";
    if (status.kind == ErrorKind::seek_failed)
        return "cannot start at " + options.start_seconds + " s: " + status.reason;
    return stopped_reason(session, status);
}

// Must be called straight after the step that failed, while errno still holds its cause.
int write_failure(OutputFile &output)
{
    // Copied first, because discard() may make system calls that change errno.
    const int error = errno;
    output.discard();
    return report_failure(output.name(), std::string("cannot write: ") + strerror(error));
}

}  // namespace

// Checks run from cheap to costly: arguments, output, input, start position. Decoding on several
// threads comes next when it can pay, and the one-pass loop below handles the rest, including a
// segmented attempt that gave up.
int run_decode(const DecodeOptions &options, FILE *results)
{
    // Standard input has no base name to build on: default_output_name("-", "wav") would give
    // "-.wav".
    if (options.file == "-" && options.output.empty()) {
        report_line("reading standard input needs an output: -o OUT (or -o - for standard output)");
        return kExitUsage;
    }
    OutputFile output(options.output.empty() ? default_output_name(options.file, options.output_format)
                                             : options.output,
                      results);
    // Asked before the input is opened, so a refused output costs no probing.
    const std::string refusal = output.check(options.file, options.overwrite);
    if (!refusal.empty())
        return report_failure(output.name(), refusal);

    host_session::Session session;
    const Status opened = session.open(options.file, options.input_format);
    if (!opened.ok())
        return report_open_failure(options.file, opened);
    const StreamInfo &info = session.info();
    const std::string reason = undecodable_reason(info);
    if (!reason.empty())
        return report_failure(options.file, reason);

    uint64_t start = 0;
    if (options.seek) {
        if (!seconds_to_sample(options.start_seconds, info.sample_rate, &start))
            return report_failure(options.file, "cannot start at " + options.start_seconds + " s");
        // A start equal to the total is refused too: 441000 samples are numbered 0 to 440999. This
        // also keeps the later total_samples - start from wrapping around.
        if (info.total_known && start >= info.total_samples)
            return report_failure(options.file, "start " + options.start_seconds +
                                                    " s is at or past the end of the stream (" +
                                                    seconds_text(info.total_samples, info.sample_rate) + " s)");
        const Status sought = session.seek(start);
        if (!sought.ok())
            return report_failure(options.file, "cannot start at " + options.start_seconds + " s: " + sought.reason);
    }

    const WavFormat format = {static_cast<unsigned>(info.channels), static_cast<unsigned>(info.sample_rate),
                              static_cast<unsigned>(info.bits_per_sample),
                              tagged_channel_mask(options.file, static_cast<unsigned>(info.channels))};
    // Bytes of one sample across all channels, 2 × 2 = 4 for 16-bit stereo; the cast makes the
    // products below 64-bit.
    const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
    // With 441000 samples declared, a start at 44100 and 4 bytes each, 1587600 bytes are expected;
    // -1 stands for an unknown length.
    const int64_t expected_bytes =
        info.total_known ? static_cast<int64_t>((info.total_samples - start) * sample_bytes) : -1;
    if (options.progress) {
        options.progress->sample_rate = info.sample_rate;
        options.progress->total = info.total_known ? info.total_samples - start : 0;
    }

    // Bytes a decode on several threads already put on an output that
    // cannot take them back; the one-pass decode after it skips them.
    uint64_t already_written = 0;
    if (options.jobs > 1 && info.seekable && info.total_known) {
        SegmentedInput input;
        input.path = options.file;
        // The format the first open settled on, probed or not: the segments'
        // opens need not find it again.
        input.input_format = info.format_name;
        input.channels = info.channels;
        input.bytes_per_sample = info.bytes_per_sample;
        input.first = start;
        input.end = info.total_samples;
        input.threads = options.jobs;
        input.progress = options.progress;
        // A single start means one segment, which gains nothing over the loop below.
        if (segment_starts(input.first, input.end, input.threads, UINT64_MAX).size() > 1) {
            // A null format asks for raw PCM without a header. The cast cannot meet the -1 marker,
            // since this branch requires a known total.
            const SegmentedOutcome segmented =
                write_in_segments(input, output, options.overwrite, options.output_format == "wav" ? &format : nullptr,
                                  static_cast<uint64_t>(expected_bytes));
            switch (segmented.result) {
            case SegmentedOutcome::done:
                if (!output.complete())
                    return write_failure(output);
                return kExitSuccess;
            case SegmentedOutcome::cannot_create:
                return report_failure(output.name(), std::string("cannot create: ") + strerror(errno));
            case SegmentedOutcome::write_error:
                return write_failure(output);
            case SegmentedOutcome::decode_in_one_pass:
                // Decoding again in one pass meets the same trouble and says
                // exactly what it is, where one thread would.
                already_written = segmented.written;
                // If the output can go back to where the segments began, the one-pass decode
                // writes over their bytes and has nothing to skip. Otherwise the count stays and
                // that many bytes are dropped below.
                if (already_written > 0 && segmented.start >= 0 && fseeko(output.file(), segmented.start, SEEK_SET) == 0)
                    already_written = 0;
                // The one-pass decode counts its samples from the start again; without the reset
                // they would be added twice.
                if (options.progress)
                    options.progress->done = 0;
                break;
            }
        }
    }

    // Declared before wav, so wav is destroyed first and does not outlive the stream it writes to.
    // The deleter is not called while the pointer is null.
    std::unique_ptr<FILE, int (*)(FILE *)> skipping(nullptr, fclose);
    std::unique_ptr<WavWriter> wav;
    FILE *sink = nullptr;
    bool started = false;
    host_session::PcmBlock block;
    for (;;) {
        const Status read = session.read(block);
        if (!read.ok()) {
            // Closed before the output is discarded, because fclose flushes what is still buffered
            // towards the output underneath.
            skipping.reset();
            output.discard();
            return report_failure(options.file, read_failure(options, session, read));
        }
        if (block.samples == 0)
            break;
        // Opened at the first PCM, so a stream that yields none leaves nothing behind.
        if (!started) {
            started = true;
            // A segmented attempt may have left the output open already; it is then used as it
            // stands.
            if (!output.is_open() && !output.open(options.overwrite))
                return report_failure(output.name(), std::string("cannot create: ") + strerror(errno));
            sink = output.file();
            // The WAV header goes through the same sink as the PCM, so its bytes are the first to
            // be counted against already_written.
            if (already_written > 0) {
                skipping.reset(open_skipping_stream(output.file(), already_written));
                if (!skipping)
                    return write_failure(output);
                sink = skipping.get();
            }
            if (options.output_format == "wav") {
                wav = std::make_unique<WavWriter>(sink, format, expected_bytes, output.seekable() && !skipping);
                if (!wav->write_header())
                    return write_failure(output);
            }
        }
        const bool written = wav ? wav->write_samples(block.bytes.data(), block.bytes.size())
                                 : fwrite(block.bytes.data(), 1, block.bytes.size(), sink) == block.bytes.size();
        if (!written)
            return write_failure(output);
        // Counted only after the block was written, so progress does not run ahead of the output.
        if (options.progress)
            options.progress->add(block.samples);
    }
    // An empty stream is an error rather than a success with no samples.
    if (!started)
        return report_failure(options.file, "no audio decoded");
    // Must come before the skipping stream is closed, since the writer's sink may be that stream.
    if (wav) {
        const WavWriter::Result finished = wav->finish();
        if (finished == WavWriter::Result::write_error)
            return write_failure(output);
        // The byte count is turned back into samples for the message: 400 bytes at 4 a sample are
        // 100 samples.
        if (finished == WavWriter::Result::size_mismatch) {
            output.discard();
            return report_failure(options.file,
                                  "the stream holds " + std::to_string(wav->data_size() / sample_bytes) +
                                      " samples, not the " + std::to_string(info.total_samples - start) +
                                      " its header declares, so the WAV header on " + output.name() +
                                      " is wrong");
        }
    }
    // release() gives up ownership so the deleter does not close the stream a second time. The
    // result matters because buffered bytes may fail only when fclose flushes them.
    if (skipping && fclose(skipping.release()) != 0)
        return write_failure(output);
    // Last, once all bytes have been handed to the output; success is answered only if this step
    // succeeds too.
    if (!output.complete())
        return write_failure(output);
    return kExitSuccess;
}
