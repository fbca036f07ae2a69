/*
 * The first write() opens the output, reserves room and puts out any WAV header; later ones only
 * append. A failure stays in result_, so further writes are refused and commit() answers it
 * unchanged. commit() finishes the WAV before it commits the output.
 */
#include "pcm_sink.h"

#include <errno.h>

PcmSink::PcmSink(OutputFile &output, OutputFormat format, const WavFormat &wav, int64_t expected_bytes)
    : output_(output), format_(format), wav_format_(wav), expected_bytes_(expected_bytes)
{
}

PcmSink::Result PcmSink::fail(Result result)
{
    // Saved before discard(), whose own calls may change errno.
    error_ = errno;
    result_ = result;
    output_.discard();
    return result;
}

bool PcmSink::write(const uint8_t *bytes, size_t size)
{
    if (result_ != Result::ok)
        return false;
    if (!started_) {
        started_ = true;
        if (!output_.open())
            return fail(Result::cannot_create) == Result::ok;
        // Neither an undeclared size (-1) nor 0 reserves anything.
        if (expected_bytes_ > 0)
            output_.reserve(static_cast<uint64_t>(expected_bytes_) + kMostWavHeaderBytes);
        if (format_ == OutputFormat::wav) {
            wav_ = std::make_unique<WavWriter>(output_.file(), wav_format_, expected_bytes_, output_.seekable());
            if (!wav_->write_header())
                return fail(Result::write_error) == Result::ok;
        }
    }
    // Counted before the write, so a block that fails is included.
    data_bytes_ += size;
    const bool written =
        wav_ ? wav_->write_samples(bytes, size) : fwrite(bytes, 1, size, output_.file()) == size;
    // fail() returns the failure it was given, so this comparison is false.
    return written || fail(Result::write_error) == Result::ok;
}

PcmSink::Result PcmSink::commit(bool overwrite)
{
    if (result_ != Result::ok)
        return result_;
    if (wav_) {
        const WavWriter::Result finished = wav_->finish();
        if (finished == WavWriter::Result::write_error)
            return fail(Result::write_error);
        if (finished == WavWriter::Result::size_mismatch)
            return fail(Result::size_mismatch);
    }
    if (!output_.commit(overwrite)) {
        error_ = errno;
        result_ = Result::write_error;
    }
    return result_;
}
