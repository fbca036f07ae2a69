// An in-memory protocol for the host runtime, with faults to inject: tests and
// the fuzzer open byte contexts over "mem:<id>" names.
#ifndef TESTS_SUPPORT_MEMORY_PROTOCOL_H
#define TESTS_SUPPORT_MEMORY_PROTOCOL_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_fixtures {

struct MemoryFile {
    std::vector<uint8_t> data;

    // A sparse file instead of `data` when `sparse_size` is 0 or more: that
    // many bytes, zero except for `extents` (start offset -> bytes, none
    // overlapping another). It serves a stream at offsets beyond 4 GiB
    // without the memory. Writes are refused.
    int64_t sparse_size = -1;
    std::map<int64_t, std::vector<uint8_t>> extents;
    // Opened as a stream (a pipe): the protocol context says it cannot seek,
    // although the protocol still answers seeks and sizes.
    bool streamed = false;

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
    int64_t bytes_read = 0;
    int open_calls = 0;
    int close_calls = 0;
    int read_calls = 0;
    int seek_calls = 0;  // size requests not counted
    int size_calls = 0;  // size requests (AVSEEK_SIZE)
    std::vector<int64_t> seek_targets;

    // The file's size: sparse_size, or the bytes of `data`.
    int64_t size() const;
    // Copies the file's bytes [at, at + count) into `out` (count in range).
    void copy_out(int64_t at, uint8_t *out, size_t count) const;
};

// Registers the "mem" protocol with the runtime (on first use) and `file`
// under a fresh name, "mem:<n>", which url_fopen and av_open_input_file take.
// The registry keeps `file` alive until unregister_memory_file.
std::string register_memory_file(std::shared_ptr<MemoryFile> file);
std::string register_memory_file(std::vector<uint8_t> data);
std::shared_ptr<MemoryFile> find_memory_file(const std::string &name);
void unregister_memory_file(const std::string &name);

}  // namespace test_fixtures

#endif
