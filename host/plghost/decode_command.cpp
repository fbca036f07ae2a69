// plghost decode: the first audio stream, decoded through its codec, into a
// WAV or raw PCM file.
#include <errno.h>
#include <string.h>

#include <memory>

#include "commands.h"
#include "host_session.h"
#include "output_file.h"
#include "sample_time.h"
#include "wav_writer.h"

namespace {

using host_session::ErrorKind;
using host_session::Status;
using host_session::StreamInfo;

std::string default_output_path(const std::string &input, const std::string &extension)
{
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (name.empty())
        name = "output";
    return name + "." + extension;
}

// Why the stream cannot become 8- or 16-bit PCM output; empty when it can.
std::string undecodable(const StreamInfo &info)
{
    if (info.sample_rate <= 0)
        return "cannot decode: the stream's sample rate is unknown";
    if (info.channels <= 0)
        return "cannot decode: the stream's channel count is unknown";
    if (info.bits_per_sample <= 0)
        return "cannot decode: the stream's sample depth is unknown";
    if (info.bits_per_sample != 8 && info.bits_per_sample != 16)
        return "cannot decode a sample depth of " + std::to_string(info.bits_per_sample) + " bits (8 or 16 only)";
    return std::string();
}

std::string at_sample(uint64_t sample, int rate)
{
    return "sample " + std::to_string(sample) + " (" + seconds_text(sample, rate) + " s)";
}

// The one line for a read that failed: where decoding stood and why.
std::string read_failure(const DecodeOptions &options, const host_session::Session &session, const Status &status)
{
    const StreamInfo &info = session.info();
    const std::string start = "start " + options.start_seconds + " s";
    if (status.kind == ErrorKind::past_end)
        return start + " is at or past the end of the stream (" + seconds_text(session.position(), info.sample_rate) +
               " s)";
    if (status.kind == ErrorKind::seek_failed)
        return "cannot start at " + options.start_seconds + " s: " + status.reason;
    std::string where = "decoding stopped";
    if (info.total_known)
        where += " before the end of the stream, at " + at_sample(session.position(), info.sample_rate) + " of " +
                 std::to_string(info.total_samples) + " (" + seconds_text(info.total_samples, info.sample_rate) +
                 " s)";
    else
        where += " at " + at_sample(session.position(), info.sample_rate);
    return where + ": " + status.reason;
}

int write_failure(OutputFile &output)
{
    const int error = errno;
    output.discard();
    return report_failure(output.name(), std::string("cannot write: ") + strerror(error));
}

}  // namespace

int run_decode(const DecodeOptions &options, FILE *results)
{
    if (options.file == "-" && options.output.empty()) {
        fprintf(stderr, "plghost: reading standard input needs an output: -o OUT (or -o - for standard output)\n");
        return kExitUsage;
    }
    OutputFile output(options.output.empty() ? default_output_path(options.file, options.output_format)
                                             : options.output,
                      results);
    const std::string refusal = output.check(options.file, options.overwrite);
    if (!refusal.empty())
        return report_failure(output.name(), refusal);

    host_session::Session session;
    const Status opened = session.open(options.file, options.input_format);
    if (!opened.ok())
        return report_open_failure(options.file, opened);
    const StreamInfo &info = session.info();
    const std::string reason = undecodable(info);
    if (!reason.empty())
        return report_failure(options.file, reason);

    uint64_t start = 0;
    if (options.seek) {
        if (!seconds_to_sample(options.start_seconds, info.sample_rate, &start))
            return report_failure(options.file, "cannot start at " + options.start_seconds + " s");
        if (info.total_known && start >= info.total_samples)
            return report_failure(options.file, "start " + options.start_seconds +
                                                    " s is at or past the end of the stream (" +
                                                    seconds_text(info.total_samples, info.sample_rate) + " s)");
        const Status sought = session.seek(start);
        if (!sought.ok())
            return report_failure(options.file, "cannot start at " + options.start_seconds + " s: " + sought.reason);
    }

    const WavFormat format = {static_cast<unsigned>(info.channels), static_cast<unsigned>(info.sample_rate),
                              static_cast<unsigned>(info.bits_per_sample)};
    const uint64_t sample_bytes = static_cast<uint64_t>(info.channels) * info.bytes_per_sample;
    const int64_t expected_bytes =
        info.total_known ? static_cast<int64_t>((info.total_samples - start) * sample_bytes) : -1;
    std::unique_ptr<WavWriter> wav;
    host_session::PcmBlock block;
    for (;;) {
        const Status read = session.read(block);
        if (!read.ok()) {
            output.discard();
            return report_failure(options.file, read_failure(options, session, read));
        }
        if (block.samples == 0)
            break;
        // Opened at the first PCM, so a stream that yields none leaves nothing behind.
        if (!output.is_open()) {
            if (!output.open(options.overwrite))
                return report_failure(output.name(), std::string("cannot create: ") + strerror(errno));
            if (options.output_format == "wav") {
                wav = std::make_unique<WavWriter>(output.file(), format, expected_bytes, output.seekable());
                if (!wav->write_header())
                    return write_failure(output);
            }
        }
        const bool written = wav ? wav->write_samples(block.bytes.data(), block.bytes.size())
                                 : fwrite(block.bytes.data(), 1, block.bytes.size(), output.file()) ==
                                       block.bytes.size();
        if (!written)
            return write_failure(output);
    }
    if (!output.is_open())
        return report_failure(options.file, "no audio decoded");
    if (wav) {
        const WavWriter::Result finished = wav->finish();
        if (finished == WavWriter::Result::write_error)
            return write_failure(output);
        if (finished == WavWriter::Result::size_mismatch) {
            output.discard();
            return report_failure(options.file,
                                  "the stream holds " + std::to_string(wav->data_size() / sample_bytes) +
                                      " samples, not the " + std::to_string(info.total_samples - start) +
                                      " its header declares, so the WAV header on " + output.name() +
                                      " is wrong");
        }
    }
    if (!output.complete()) {
        const int error = errno;
        return report_failure(output.name(), std::string("cannot write: ") + strerror(error));
    }
    return kExitSuccess;
}
