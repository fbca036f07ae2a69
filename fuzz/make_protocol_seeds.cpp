// Writes fuzz_protocols' seeds: every file of the given folders behind each
// of a few scripts (see fuzz_protocols.cpp) that reach the byte context's
// paths over the file and the pipe (reads past the buffer and the end, seeks
// back, forward and past the end, sizes, a new buffer), two sessions over
// one shared descriptor, and the runtime's seeks under a format context.
//   make_protocol_seeds OUT_DIR IN_DIR...
#include <stdint.h>
#include <stdio.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Step {
    uint8_t op;
    uint16_t argument;
};

struct NamedScript {
    const char *name;
    uint8_t mode;
    std::vector<Step> steps;
};

std::vector<NamedScript> seed_scripts()
{
    // Byte context: 0 read, 1 seek to, 2 seek to the end less, 3 seek from
    // here, 4 sizes, 5 bytes (0x15 with url_fgetc), 6 new buffer, 7 other whence.
    const std::vector<Step> bytes = {{0, 100},  {1, 50},   {0, 10},    {3, 0xffec}, {4, 0},     {5, 9},
                                     {0x15, 3}, {6, 4095}, {0, 5000},  {2, 0},      {0, 10},    {7, 0},
                                     {0x17, 5}, {1, 0},    {0, 40000}, {4, 0},      {0, 65535}, {5, 2}};
    // Sessions: bit 0 which one; (op >> 1) & 3: 0 reads, 1 seek to a fraction,
    // 2 seek to the sample 16 × the argument, 3 open again.
    const std::vector<Step> shared = {{0, 3}, {3, 0x8000}, {1, 1},      {0, 1},      {5, 100}, {1, 2}, {6, 0},
                                      {0, 2}, {1, 15},     {2, 0xc000}, {4, 0xffff}, {0, 15},  {1, 15}};
    // Format context: 0 av_seek_frame (bits 2-3 the stream + 1, 0x10 backward,
    // 0x20 any, bits 6-7 the target's shift / 4), 1 by byte, 2 packets, 3 size.
    const std::vector<Step> format = {{2, 3}, {1, 200},    {2, 1},    {0, 1000}, {2, 1}, {0x04, 500},
                                      {2, 2}, {0x48, 100}, {2, 1},    {0x08, 0}, {2, 1}, {0x90, 0x7fff},
                                      {3, 0}, {1, 0xffff}, {0x20, 7}, {2, 15}};
    return {
        {"file", 0, bytes},    {"pipe", 1, bytes},
        {"shared", 2, shared}, {"forced-shared", 10, shared},
        {"format", 3, format}, {"format-pipe", 7, format},
    };
}

std::vector<uint8_t> script_bytes(const NamedScript &script)
{
    std::vector<uint8_t> bytes = {0, script.mode};
    for (const Step &step : script.steps) {
        bytes.push_back(step.op);
        bytes.push_back(static_cast<uint8_t>(step.argument >> 8));
        bytes.push_back(static_cast<uint8_t>(step.argument));
    }
    if (bytes.size() - 1 > 255)
        throw std::length_error(std::string("the script is too long: ") + script.name);
    bytes[0] = static_cast<uint8_t>(bytes.size() - 1);
    return bytes;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT_DIR IN_DIR...\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path out_dir = argv[1];
        std::filesystem::create_directories(out_dir);
        for (int i = 2; i < argc; ++i) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (!entry.is_regular_file() || entry.path().extension() != ".flac")
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                const std::vector<char> stream((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
                for (const NamedScript &script : seed_scripts()) {
                    const std::filesystem::path path =
                        out_dir / (entry.path().stem().string() + "." + script.name);
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    const std::vector<uint8_t> head = script_bytes(script);
                    out.write(reinterpret_cast<const char *>(head.data()),
                              static_cast<std::streamsize>(head.size()));
                    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
                    if (!out) {
                        fprintf(stderr, "make_protocol_seeds: cannot write %s\n", path.c_str());
                        return 1;
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "make_protocol_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
