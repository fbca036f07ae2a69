// Where a file's PCM goes: WAV (header first, sizes filled in at the end
// where the output can seek back) or raw PCM, into an OutputFile: a
// temporary file renamed over a regular-file target only when the decode
// succeeded, or a stream (standard output, a pipe, a device) written as it
// comes. The output is opened at the first PCM, so a decode that yields
// none leaves nothing behind.
#ifndef HOST_PLGHOST_PCM_SINK_H
#define HOST_PLGHOST_PCM_SINK_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "decode_plan.h"
#include "output_file.h"
#include "wav_writer.h"

class PcmSink {
public:
    enum class Result {
        ok,
        cannot_create,  // errno tells why
        write_error,    // errno tells why
        size_mismatch,  // the PCM differs from the size in a header that cannot be rewritten
    };

    // `expected_bytes`: the PCM's size when the stream declares it, else -1.
    PcmSink(OutputFile &output, OutputFormat format, const WavFormat &wav, int64_t expected_bytes);

    // False (see result()) when the output cannot be created or written.
    bool write(const uint8_t *bytes, size_t size);
    // Completes the output and keeps it (a temporary file renamed over the
    // target; an existing one only with `overwrite`).
    Result commit(bool overwrite);
    // Leaves nothing: a temporary file is removed.
    void discard() { output_.discard(); }

    bool started() const { return started_; }
    Result result() const { return result_; }
    int error() const { return error_; }  // errno of a cannot_create or write_error
    uint64_t data_bytes() const { return data_bytes_; }

private:
    Result fail(Result result);

    OutputFile &output_;
    OutputFormat format_;
    WavFormat wav_format_;
    int64_t expected_bytes_;
    std::unique_ptr<WavWriter> wav_;
    bool started_ = false;
    Result result_ = Result::ok;
    int error_ = 0;
    uint64_t data_bytes_ = 0;
};

#endif
