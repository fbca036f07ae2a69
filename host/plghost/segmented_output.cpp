/*
 * Writes a decoded file in segments, with or without a WAV header, by one of two routes. A named
 * output that proves seekable gets its header first and then PCM at fixed offsets from several
 * threads; standard output and outputs that cannot seek get everything in stream order. Either
 * route can end by asking for a one-pass decode. The offset route discards its output before that,
 * while the in-order route reports in `start` and `written` where its output began and how much
 * has gone out.
 */
#include "segmented_output.h"

#include <errno.h>
#include <unistd.h>

#include <memory>

namespace {

SegmentedOutcome outcome(SegmentedOutcome::Result result)
{
    SegmentedOutcome answer;
    answer.result = result;
    return answer;
}

SegmentedOutcome at_offsets(const SegmentedInput &input, OutputFile &output, const WavFormat *wav,
                            uint64_t data_bytes)
{
    FILE *file = output.file();
    if (wav) {
        WavWriter writer(file, *wav, static_cast<int64_t>(data_bytes), true);
        if (!writer.write_header())
            return outcome(SegmentedOutcome::write_error);
    }
    // The header must leave the stdio buffer before the segments write through the descriptor
    // directly. The position read next is then where the PCM begins, and the segments' offsets
    // count from it.
    if (fflush(file) != 0)
        return outcome(SegmentedOutcome::write_error);
    const int64_t base = ftello(file);
    if (base < 0)
        return outcome(SegmentedOutcome::write_error);
    const SegmentedResult decoded = decode_segments_at_offsets(input, fileno(file), base);
    if (decoded == SegmentedResult::write_error)
        return outcome(SegmentedOutcome::write_error);
    if (decoded == SegmentedResult::decode_in_one_pass) {
        // Segments finish in no fixed order, so what was written may have holes and cannot be
        // continued.
        output.discard();
        return outcome(SegmentedOutcome::decode_in_one_pass);
    }
    // The data chunk's pad byte, as WavWriter::finish adds it.
    const int64_t end = base + static_cast<int64_t>(data_bytes);
    if (wav && data_bytes % 2 != 0) {
        const char pad = 0;
        // With 5 data bytes the pad goes to base + 5. It needs an explicit offset because the
        // segments' writes did not move the file position.
        if (pwrite(fileno(file), &pad, 1, end) != 1)
            return outcome(SegmentedOutcome::write_error);
    }
    // The position still stands where the header ended; this brings the stream to the end of the
    // data for whatever uses it next.
    if (fseeko(file, 0, SEEK_END) != 0)
        return outcome(SegmentedOutcome::write_error);
    return outcome(SegmentedOutcome::done);
}

SegmentedOutcome in_order(const SegmentedInput &input, OutputFile &output, bool overwrite, const WavFormat *wav,
                          uint64_t data_bytes)
{
    SegmentedOutcome answer;
    std::unique_ptr<WavWriter> writer;
    bool started = false;
    bool create_failed = false;
    // Standard output is opened at the first PCM, as a one-pass decode opens it.
    auto write = [&](const uint8_t *bytes, size_t size) {
        // The setup runs once, on the first call. A stream without samples still gets here, with a
        // size of 0, so its output is opened and its header written as well.
        if (!started) {
            started = true;
            if (!output.is_open() && !output.open(overwrite)) {
                create_failed = true;
                return false;
            }
            if (output.seekable())
                answer.start = ftello(output.file());
            if (wav) {
                writer = std::make_unique<WavWriter>(output.file(), *wav, static_cast<int64_t>(data_bytes),
                                                     output.seekable());
                if (!writer->write_header())
                    return false;
                // The header's size is added here and the PCM's after decoding, so `written`
                // covers both even when a later write fails.
                answer.written += wav_header(*wav, writer->layout(), data_bytes).size();
            }
        }
        if (writer)
            return writer->write_samples(bytes, size);
        return fwrite(bytes, 1, size, output.file()) == size;
    };
    uint64_t pcm_written = 0;
    const SegmentedResult decoded = decode_segments_in_order(input, write, &pcm_written);
    answer.written += pcm_written;
    // This comes first because a failed open also makes `write` return false, which the decoder
    // reports as a write error.
    if (create_failed) {
        answer.result = SegmentedOutcome::cannot_create;
        return answer;
    }
    if (decoded == SegmentedResult::write_error) {
        answer.result = SegmentedOutcome::write_error;
        return answer;
    }
    if (decoded == SegmentedResult::decode_in_one_pass) {
        answer.result = SegmentedOutcome::decode_in_one_pass;
        return answer;
    }
    // The file is finished only after every segment went out; the returns above leave it as it
    // stands.
    if (writer && writer->finish() != WavWriter::Result::ok) {
        answer.result = SegmentedOutcome::write_error;
        return answer;
    }
    answer.result = SegmentedOutcome::done;
    return answer;
}

}  // namespace

SegmentedOutcome write_in_segments(const SegmentedInput &input, OutputFile &output, bool overwrite,
                                   const WavFormat *wav, uint64_t data_bytes)
{
    // Whether a named output can seek is known only once it is open. If it cannot, it goes on to
    // in_order already open, and the is_open test there keeps it from being opened twice. Standard
    // output takes the in-order route even when it can seek.
    if (!output.is_standard_output()) {
        if (!output.open(overwrite))
            return outcome(SegmentedOutcome::cannot_create);
        if (output.seekable())
            return at_offsets(input, output, wav, data_bytes);
    }
    return in_order(input, output, overwrite, wav, data_bytes);
}
