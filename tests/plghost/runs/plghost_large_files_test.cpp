// Files past the 32-bit limits, end to end: an input of over 2 GiB (a
// sparse file whose frames lie beyond 2 GiB) opened, sought, decoded and
// described, and over 4 GiB of PCM written by four threads as RF64 to a
// named file, which on a 32-bit machine needs 64-bit file offsets in the
// runtime and in plghost. The switch to RF64 on the other routes (standard
// output as a file, a pipe) is the PCM sink's, tested with a small limit
// (pcm_sink_test.cpp). (The plug-in's own tests take frames beyond 4 GiB
// from memory.)
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using test_fixtures::FixtureParams;

constexpr int64_t k2GiB = int64_t(1) << 31;

// Each run reads the 2 GiB of padding (some 2 s): one decode from a seek
// and one description.
TEST(PlghostLargeInput, FramesBeyond2GiBDecodeFromASeekAndTellTheSize)
{
    FixtureParams params = test_fixtures::params_of(2, 16, 44100, 4096, 50000);
    params.seek_point_spacing = 4096;
    params.compression_level = 1;
    const test_fixtures::EncodedFixture source(params, 3);
    // The first frame starts 100 bytes below 2 GiB, the others beyond it,
    // behind PADDING blocks that stay holes on the disk.
    const auto sparse = test_fixtures::make_sparse_flac_file(source.flac, k2GiB - 100);
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_sparse_file(folder + "/big.flac", *sparse));

    // Sample 22,050 lies in a frame beyond 2 GiB; the seek table takes the
    // decoder straight there, and it decodes on to the end.
    plghost_run::Result result = plghost_run::run(folder, "decode -j 1 --start 0.5 -o part.raw big.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(test_fixtures::read_file(folder + "/part.raw") == source.from_sample(22050));

    // The whole file's bits over its 50,000 samples at 44.1 kHz, rounded.
    result = plghost_run::run(folder, "info big.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const int64_t file_rate = (sparse->size() * 8 * 44100 + 50000 / 2) / 50000;
    EXPECT_NE(result.out.find("bit/s as PCM, " + std::to_string(file_rate) + " bit/s in the file"),
              std::string::npos)
        << result.out;
}

// 16,400 frames of 65,535 stereo 16-bit samples: 4,299,096,000 bytes of
// PCM, past 4 GiB, from a stream of about 300 KB. Seven levels, so that
// data written at a wrong offset cannot match by chance.
constexpr uint64_t kBlocks = 16400;
constexpr unsigned kBlockSamples = 65535;
constexpr uint64_t kBlockBytes = uint64_t(kBlockSamples) * 4;
constexpr uint64_t kPcmBytes = kBlocks * kBlockBytes;
const std::vector<int32_t> kLevels = {1, -2, 300, -4000, 5, 32767, -32768};

std::vector<uint8_t> big_stream()
{
    FixtureParams params = test_fixtures::params_of(2, 16, 44100, kBlockSamples, 0);
    return test_fixtures::encode_constant_blocks(params, kBlocks, kLevels);
}

// The PCM of block n, for each n mod the number of levels.
std::vector<std::vector<uint8_t>> block_patterns()
{
    std::vector<std::vector<uint8_t>> patterns(kLevels.size());
    for (size_t k = 0; k < kLevels.size(); ++k) {
        for (unsigned sample = 0; sample < kBlockSamples; ++sample) {
            for (unsigned channel = 0; channel < 2; ++channel) {
                const int32_t level = test_fixtures::constant_block_level(kLevels, k, channel);
                const uint16_t bits = static_cast<uint16_t>(level);
                patterns[k].push_back(static_cast<uint8_t>(bits & 0xFF));
                patterns[k].push_back(static_cast<uint8_t>(bits >> 8));
            }
        }
    }
    return patterns;
}

uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t le64(const uint8_t *b)
{
    return le32(b) | uint64_t(le32(b + 4)) << 32;
}

bool read_fully(FILE *in, uint8_t *out, size_t count)
{
    return fread(out, 1, count, in) == count;
}

// Reads an RF64 WAV from `in` to its end: the header's sizes must be those
// of kPcmBytes of PCM and a file of `file_size` bytes, and every block the
// PCM it should hold.
void check_rf64(FILE *in, int64_t file_size)
{
    uint8_t riff[12];
    ASSERT_TRUE(read_fully(in, riff, sizeof riff));
    ASSERT_EQ(memcmp(riff, "RF64", 4), 0);
    EXPECT_EQ(le32(riff + 4), 0xFFFFFFFFu);
    ASSERT_EQ(memcmp(riff + 8, "WAVE", 4), 0);
    uint64_t header_bytes = sizeof riff, ds64_riff_size = 0, ds64_data_size = 0, ds64_samples = 0;
    bool ds64 = false;
    for (;;) {
        uint8_t chunk[8];
        ASSERT_TRUE(read_fully(in, chunk, sizeof chunk));
        header_bytes += sizeof chunk;
        const uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "data", 4) == 0) {
            EXPECT_EQ(size, 0xFFFFFFFFu);
            break;
        }
        std::vector<uint8_t> body(size + (size & 1));
        ASSERT_TRUE(read_fully(in, body.data(), body.size()));
        header_bytes += body.size();
        if (memcmp(chunk, "ds64", 4) == 0 && size >= 24) {
            ds64 = true;
            ds64_riff_size = le64(body.data());
            ds64_data_size = le64(body.data() + 8);
            ds64_samples = le64(body.data() + 16);
        }
    }
    ASSERT_TRUE(ds64) << "no ds64 chunk before the data";
    EXPECT_EQ(ds64_data_size, kPcmBytes);
    EXPECT_EQ(ds64_samples, kBlocks * kBlockSamples);
    EXPECT_EQ(ds64_riff_size, header_bytes + kPcmBytes - 8);
    EXPECT_EQ(static_cast<uint64_t>(file_size), header_bytes + kPcmBytes);

    const std::vector<std::vector<uint8_t>> patterns = block_patterns();
    std::vector<uint8_t> block(kBlockBytes);
    uint64_t wrong = 0, first_wrong = kBlocks;
    for (uint64_t n = 0; n < kBlocks; ++n) {
        ASSERT_TRUE(read_fully(in, block.data(), block.size())) << "the PCM ends in block " << n;
        if (block != patterns[n % patterns.size()]) {
            ++wrong;
            first_wrong = std::min(first_wrong, n);
        }
    }
    EXPECT_EQ(wrong, 0u) << "the first wrong block is block " << first_wrong;
    EXPECT_EQ(fgetc(in), EOF) << "bytes after the PCM";
}

// What the folder's file system has free for an unprivileged writer.
int64_t free_bytes(const std::string &folder)
{
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0)
        return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

// Written at their offsets past 4 GiB by four threads, into a temporary
// file renamed over out.wav.
TEST(PlghostLargeOutput, Over4GiBOfPcmFromFourThreadsIsRf64WithEveryBlockInPlace)
{
    const std::string folder = plghost_run::test_folder();
    // Room for the output and for the file system's own blocks.
    const int64_t needed = static_cast<int64_t>(kPcmBytes) + (int64_t(256) << 20);
    const int64_t available = free_bytes(folder);
    if (available < needed)
        GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free in " << folder << ", has "
                     << (available >> 20);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/big.flac", big_stream()));
    const std::string command = "cd " + plghost_run::quote(folder) + " && " +
                                plghost_run::quote(std::string(HOST_BIN_DIR) + "/plghost") +
                                " decode -j 4 big.flac -o out.wav 2> err.txt";
    const int status = system(command.c_str());
    const std::string out = folder + "/out.wav";
    struct stat st;
    if (stat(out.c_str(), &st) == 0) {
        FILE *in = fopen(out.c_str(), "rb");
        EXPECT_NE(in, nullptr);
        if (in) {
            check_rf64(in, st.st_size);
            fclose(in);
        }
    } else {
        ADD_FAILURE() << "no output file";
    }
    remove(out.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ": " << plghost_run::as_text(test_fixtures::read_file(folder + "/err.txt"));
}

}  // namespace
