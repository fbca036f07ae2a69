/*
 * Translates pipeline options to and from the bytes at the front of a fuzz input. Parsing accepts
 * input of any length, while encoding throws on a thread count the format cannot hold. Both
 * directions share the masks below, so a layout change must be made in both or seeds will decode
 * to other options.
 */
#include "pipeline_options.h"

#include <stdexcept>

namespace fuzz_pipeline {
namespace {

constexpr uint8_t kThreadsMask = 0x03;
constexpr uint8_t kStartBit = 0x04;
constexpr uint8_t kUntilBit = 0x08;
constexpr uint8_t kForceFormatBit = 0x10;
constexpr uint8_t kWavBit = 0x20;
constexpr uint8_t kSeekableOutputBit = 0x40;
constexpr uint8_t kNoMd5Bit = 0x80;
// These two apply to byte 1, so their values may overlap kThreadsMask, which applies to byte 0.
constexpr uint8_t kAlsoTestBit = 0x01;
constexpr uint8_t kKeepGoingBit = 0x02;

}  // namespace

Input parse_input(const uint8_t *data, size_t size)
{
    auto byte = [&](size_t at) -> uint8_t { return at < size ? data[at] : 0; };
    auto millis = [&](size_t at) { return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1)); };
    Input input;
    Options &options = input.options;
    const uint8_t flags = byte(0);
    options.threads = 1 + (flags & kThreadsMask);
    // The flag, not the value, decides presence: a given 0 stays distinct from no start at all.
    if (flags & kStartBit)
        options.start_ms = millis(2);
    if (flags & kUntilBit)
        options.until_ms = millis(4);
    options.force_format = flags & kForceFormatBit;
    options.wav = flags & kWavBit;
    options.seekable_output = flags & kSeekableOutputBit;
    options.check_md5 = !(flags & kNoMd5Bit);
    options.also_test = byte(1) & kAlsoTestBit;
    options.keep_going = byte(1) & kKeepGoingBit;
    // The stream points into the caller's data, which must outlive the result; with six bytes or
    // fewer it stays null with size 0.
    if (size > kOptionBytes) {
        input.stream = data + kOptionBytes;
        input.stream_size = size - kOptionBytes;
    }
    return input;
}

std::vector<uint8_t> encode_options(const Options &options)
{
    // Five threads would store 4 in the two-bit field, which is kStartBit.
    if (options.threads < 1 || options.threads > 4)
        throw std::invalid_argument("fuzz_pipeline runs 1 to 4 threads");
    std::vector<uint8_t> bytes(kOptionBytes);
    bytes[0] = static_cast<uint8_t>(
        (options.threads - 1) | (options.start_ms ? kStartBit : 0) | (options.until_ms ? kUntilBit : 0) |
        (options.force_format ? kForceFormatBit : 0) | (options.wav ? kWavBit : 0) |
        (options.seekable_output ? kSeekableOutputBit : 0) | (options.check_md5 ? 0 : kNoMd5Bit));
    bytes[1] = static_cast<uint8_t>((options.also_test ? kAlsoTestBit : 0) |
                                    (options.keep_going ? kKeepGoingBit : 0));
    const uint16_t start = options.start_ms.value_or(0), until = options.until_ms.value_or(0);
    // High byte first, as millis reads it: 1500 is 0x05DC, stored as 0x05, 0xDC.
    bytes[2] = static_cast<uint8_t>(start >> 8);
    bytes[3] = static_cast<uint8_t>(start);
    bytes[4] = static_cast<uint8_t>(until >> 8);
    bytes[5] = static_cast<uint8_t>(until);
    return bytes;
}

}  // namespace fuzz_pipeline
