// The input of fuzz_pipeline: six bytes of decode options, then the stream.
//   byte 0   bits 0-1 threads - 1; bit 2 --start given; bit 3 --until given;
//            bit 4 the format named (-f flac_decore) instead of probed;
//            bit 5 WAV (else raw); bit 6 the output a seekable file (else a
//            stream); bit 7 --no-md5-check
//   byte 1   bit 0 the file also checked by plghost test; bit 1 --keep-going
//   bytes 2-3, 4-5   --start and --until in milliseconds (big-endian)
// Missing bytes read as zero.
#ifndef FUZZ_PIPELINE_OPTIONS_H
#define FUZZ_PIPELINE_OPTIONS_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <vector>

namespace fuzz_pipeline {

struct Options {
    int threads = 1;  // 1 to 4
    std::optional<uint16_t> start_ms, until_ms;
    bool force_format = false;
    bool wav = false;
    bool seekable_output = false;
    bool check_md5 = true;
    bool also_test = false;
    bool keep_going = false;
};

constexpr size_t kOptionBytes = 6;

struct Input {
    Options options;
    const uint8_t *stream = nullptr;
    size_t stream_size = 0;
};

Input parse_input(const uint8_t *data, size_t size);
// The bytes parse_input reads back as `options`.
std::vector<uint8_t> encode_options(const Options &options);

}  // namespace fuzz_pipeline

#endif
