// A decode on several threads into plghost's output: WAV header or raw PCM
// as a one-pass decode writes them, the PCM from segmented_decode.
#ifndef HOST_PLGHOST_SEGMENTED_OUTPUT_H
#define HOST_PLGHOST_SEGMENTED_OUTPUT_H

#include <stdint.h>

#include "output_file.h"
#include "segmented_decode.h"
#include "wav_writer.h"

struct SegmentedOutcome {
    enum Result {
        done,                // all written; the output is still open, to be completed
        cannot_create,       // errno set
        write_error,         // errno set
        decode_in_one_pass,  // see SegmentedResult
    };
    Result result = done;
    // Bytes that went out on an output that was written in order, before
    // decode_in_one_pass: a one-pass decode that follows must not write
    // them twice. 0 when the output was discarded.
    uint64_t written = 0;
    // Where the output began, when it can seek back there; else -1.
    int64_t start = -1;
};

// Decodes `input` into `output`: a regular file named by the user gets each
// segment written at its offset as it is decoded; standard output, pipes and
// devices get the segments in order. `wav` null: raw PCM.
// `data_bytes` is the PCM's size, known in advance.
SegmentedOutcome write_in_segments(const SegmentedInput &input, OutputFile &output, bool overwrite,
                                   const WavFormat *wav, uint64_t data_bytes);

#endif
