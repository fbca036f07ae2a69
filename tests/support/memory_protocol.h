// An in-memory protocol for the host runtime, with faults to inject: tests and
// the fuzzer open byte contexts over "mem:<id>" names.
#ifndef TESTS_SUPPORT_MEMORY_PROTOCOL_H
#define TESTS_SUPPORT_MEMORY_PROTOCOL_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct MemoryFile {
    std::vector<uint8_t> data;

    // Faults. Seeks (not size requests) answer `seek_answer` when
    // `fail_seeks` is set, without moving.
    bool fail_seeks = false;
    int64_t seek_answer = -1;
    // Size requests, and seeks relative to the end, take `size_answer` as the
    // size when `fake_size` is set (3,000,000,000 or -1, say), whatever the
    // data holds; with a negative size those seeks answer it.
    bool fake_size = false;
    int64_t size_answer = 0;
    // Each read delivers at most this many bytes (0: no limit).
    int max_read = 0;
    // Reads at or past this offset answer AVERROR_IO (negative: never).
    int64_t read_error_from = -1;

    // What the protocol saw.
    int64_t position = 0;
    int open_calls = 0;
    int close_calls = 0;
    int read_calls = 0;
    int seek_calls = 0;  // size requests not counted
    std::vector<int64_t> seek_targets;
};

// Registers the "mem" protocol with the runtime (on first use) and `file`
// under a fresh name, "mem:<n>", which url_fopen and av_open_input_file take.
// The registry keeps `file` alive until unregister_memory_file.
std::string register_memory_file(std::shared_ptr<MemoryFile> file);
std::string register_memory_file(std::vector<uint8_t> data);
std::shared_ptr<MemoryFile> find_memory_file(const std::string &name);
void unregister_memory_file(const std::string &name);

}  // namespace test_support

#endif
