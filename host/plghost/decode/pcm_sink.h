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
#include <vector>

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
    // `large_writes`: the PCM comes in large parts (segments), which a file
    // that can seek gets written at their offsets by a few threads of the
    // sink's own at once, so that copying into the page cache keeps pace
    // with decoding; small parts are gathered into large ones first. With
    // no thread (the system refuses them all) the caller writes.
    // `largest_riff_size`: the WAV writer's, where RF64 begins.
    PcmSink(OutputFile &output, OutputFormat format, const WavFormat &wav, int64_t expected_bytes,
            bool large_writes, uint64_t largest_riff_size = kLargestRiffSize);
    ~PcmSink();

    PcmSink(const PcmSink &) = delete;
    PcmSink &operator=(const PcmSink &) = delete;

    // False (see result()) when the output cannot be created or written.
    // `pcm` may be taken: it is left empty, or holds the buffer of a part
    // written before (cleared, its memory kept for the caller to fill again).
    bool write(std::vector<uint8_t> &pcm);
    // Completes the output and keeps it (a temporary file renamed over the
    // target; an existing one only with `overwrite`).
    Result commit(bool overwrite);
    // Leaves nothing: a temporary file is removed.
    void discard();

    bool started() const { return started_; }
    Result result() const { return result_; }
    int error() const { return error_; }  // errno of a cannot_create or write_error
    uint64_t data_bytes() const { return data_bytes_; }

private:
    Result fail(Result result);
    bool start();
    bool open_output();
    // Writes at the offsets: `pcm` as one part, or gathered with the parts
    // before it into one.
    bool write_at_offset(std::vector<uint8_t> &pcm);
    // Hands the gathered parts to the writers.
    bool write_gathered();
    // Waits for the writes under way; false when one failed.
    bool finish_writes();

    class Writers;

    OutputFile &output_;
    OutputFormat format_;
    WavFormat wav_format_;
    int64_t expected_bytes_;
    uint64_t largest_riff_size_;
    std::unique_ptr<WavWriter> wav_;
    bool started_ = false;
    Result result_ = Result::ok;
    int error_ = 0;
    uint64_t data_bytes_ = 0;
    bool large_writes_;
    int64_t data_offset_ = -1;  // where the PCM begins, when written at offsets
    // The disk is reserved ahead of the writes up to the length declared
    // (none when it is not declared).
    uint64_t pcm_begins_ = 0;
    uint64_t reservation_limit_ = 0;
    std::unique_ptr<Writers> writers_;  // with data_offset_
    std::vector<uint8_t> gathered_;     // small parts not yet handed to the writers
};

#endif
