/*
 * Translates between the bytes at the front of a fuzz input and a Script. parse_input is lenient
 * and copies no stream data: the result points into the caller's buffer, which must outlive it.
 * encode_script is strict and throws std::invalid_argument for a value the format cannot hold.
 * Both rely on the same bit constants and read-size pair, so a change to the layout has to reach
 * both, and it changes the meaning of stored seeds.
 */
#include "session_script.h"

#include <algorithm>
#include <stdexcept>

namespace fuzz_session {
namespace {

// One byte for the size answer and flags, one for the read size, one for size_byte; steps start
// after them.
constexpr size_t kProtocolBytes = 3;
constexpr uint8_t kSeekBit = 0x80;
constexpr uint8_t kAbsoluteBit = 0x40;
constexpr uint8_t kReadCountMask = 0x0f;
constexpr uint8_t kStreamedBit = 0x04;
constexpr uint8_t kForceFormatBit = 0x08;
constexpr size_t kSeekBytes = 4;

}  // namespace

// Codes 0 to 127 stand for themselves; 128 gives 256 and 255 gives 32,768.
int read_size_of(uint8_t code)
{
    return code < 128 ? code : (code - 127) * 256;
}

// Inverse of read_size_of: 768 becomes 127 + 3 = 130, which reads back as 3 × 256. A size between
// the steps, such as 200, throws instead of being rounded.
uint8_t read_size_code(int max_read)
{
    if (max_read >= 0 && max_read < 128)
        return static_cast<uint8_t>(max_read);
    if (max_read % 256 != 0 || max_read < 256 || max_read > 128 * 256)
        throw std::invalid_argument("no script byte stands for this read size");
    return static_cast<uint8_t>(127 + max_read / 256);
}

Input parse_input(const uint8_t *data, size_t size)
{
    Input input;
    if (size == 0)
        return input;
    // A length byte of 200 in an input of 51 bytes is cut to 50, which leaves an empty stream.
    const size_t length = std::min<size_t>(data[0], size - 1);
    const uint8_t *script = data + 1;
    // Bounded by the script's length, not the input's, so a short script never takes stream bytes
    // for its own.
    auto byte = [&](size_t at) -> uint8_t { return at < length ? script[at] : 0; };

    Script &parsed = input.script;
    parsed.size_answer = static_cast<SizeAnswer>(byte(0) & 3);
    parsed.streamed = byte(0) & kStreamedBit;
    parsed.force_format = byte(0) & kForceFormatBit;
    parsed.max_read = read_size_of(byte(1));
    parsed.size_byte = byte(2);
    for (size_t at = kProtocolBytes; at < length;) {
        const uint8_t op = script[at];
        Step step;
        if (op & kSeekBit) {
            step.kind = Step::seek;
            step.fraction_of_length = !(op & kAbsoluteBit);
            step.value = static_cast<uint32_t>(byte(at + 1)) << 16 |
                         static_cast<uint32_t>(byte(at + 2)) << 8 | byte(at + 3);
            // May step past length when the last seek is cut short; the loop then ends, and the
            // stream's start is unaffected because it comes from length.
            at += kSeekBytes;
        } else {
            step.kind = Step::read;
            // The low four bits give 1 to 16, and 16 is kDrain.
            step.value = 1u + (op & kReadCountMask);
            at += 1;
        }
        parsed.steps.push_back(step);
    }
    input.stream = data + 1 + length;
    input.stream_size = size - 1 - length;
    return input;
}

std::vector<uint8_t> encode_script(const Script &script)
{
    // Byte 0 is held back for the length, known only once the steps are written.
    std::vector<uint8_t> bytes(1 + kProtocolBytes);
    bytes[1] =
        static_cast<uint8_t>(static_cast<uint8_t>(script.size_answer) | (script.streamed ? kStreamedBit : 0) |
                             (script.force_format ? kForceFormatBit : 0));
    bytes[2] = read_size_code(script.max_read);
    bytes[3] = script.size_byte;
    for (const Step &step : script.steps) {
        if (step.kind == Step::read) {
            if (step.value < 1 || step.value > kDrain)
                throw std::invalid_argument("a read step reads 1 to 16 times");
            bytes.push_back(static_cast<uint8_t>(step.value - 1));
            continue;
        }
        if (step.value >= 1u << 24)
            throw std::invalid_argument("a seek step's value has 24 bits");
        bytes.push_back(step.fraction_of_length ? kSeekBit : kSeekBit | kAbsoluteBit);
        bytes.push_back(static_cast<uint8_t>(step.value >> 16));
        bytes.push_back(static_cast<uint8_t>(step.value >> 8));
        bytes.push_back(static_cast<uint8_t>(step.value));
    }
    // The length has to fit one byte. After the 3 protocol bytes, 252 remain, enough for 63 seeks
    // of 4 bytes.
    if (bytes.size() - 1 > 255)
        throw std::invalid_argument("a script holds 255 bytes at most");
    bytes[0] = static_cast<uint8_t>(bytes.size() - 1);
    return bytes;
}

}  // namespace fuzz_session
