// The input of fuzz_session: a short script, then the stream it runs over.
//   byte 0       the script's length L (bytes 1..L; cut to what the input holds)
//   bytes 1..L   protocol faults (3 bytes), then steps
//   the rest     the stream, served by the memory protocol
// The script at the front keeps it whole when libFuzzer cuts long inputs at
// -max_len; make_session_seeds puts scripts before the corpus files.
#ifndef FUZZ_SESSION_SCRIPT_H
#define FUZZ_SESSION_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace fuzz_session {

// What the protocol answers to a size request.
enum class SizeAnswer : uint8_t {
    truth,    // the stream's real size
    smaller,  // size × (size_byte / 256): the resource seems to end early
    unknown,  // -1, as a network resource or a device answers
    larger,   // size + 1 + size_byte × 65,536: the resource seems to go on
};

struct Step {
    enum Kind : uint8_t { read, seek } kind = read;
    // read: the count of Session::read calls, kDrain for "until the end";
    // seek: a sample, or a fraction of the stream's length in 1/2^24.
    uint32_t value = 1;
    bool fraction_of_length = false;
};

constexpr uint32_t kDrain = 16;

struct Script {
    SizeAnswer size_answer = SizeAnswer::truth;
    uint8_t size_byte = 0;
    bool streamed = false;      // the protocol context says it cannot seek
    bool force_format = false;  // open with "flac_decore" instead of probing
    int max_read = 0;           // bytes per protocol read, 0: no limit
    std::vector<Step> steps;
};

struct Input {
    Script script;
    const uint8_t *stream = nullptr;
    size_t stream_size = 0;
};

// Every input parses: missing bytes read as zero, unknown bits are ignored.
Input parse_input(const uint8_t *data, size_t size);

// The bytes parse_input reads back as `script`, without the stream.
std::vector<uint8_t> encode_script(const Script &script);

// The read size a script byte stands for, and back: 0 no limit, 1..127
// bytes, then 256-byte steps up to 32,768.
int read_size_of(uint8_t code);
uint8_t read_size_code(int max_read);

}  // namespace fuzz_session

#endif
