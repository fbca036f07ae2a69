// The PCM sink's WAV output past the RIFF sizes, with a small limit in
// place of 4 GiB: to a named file, to standard output as a file (both
// written at offsets by several threads) and into a pipe, with the length
// known or not. Only one route writes 4 GiB for real
// (plghost_large_files_test.cpp).
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "pcm_sink.h"
#include "plghost_run.h"

namespace {

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint64_t le64(const std::vector<uint8_t> &b, size_t at)
{
    return le32(b, at) | uint64_t(le32(b, at + 4)) << 32;
}

std::string tag(const std::vector<uint8_t> &b, size_t at)
{
    return std::string(b.begin() + at, b.begin() + at + 4);
}

std::vector<uint8_t> read_all(FILE *in)
{
    std::vector<uint8_t> bytes;
    rewind(in);
    int c;
    while ((c = fgetc(in)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

enum class Route { named_file, standard_output_as_a_file, standard_output_as_a_pipe };

struct Rf64Case {
    const char *name;
    Route route;
    bool length_known;
    bool rf64;  // else RIFF with the sizes unknown: a pipe cannot go back
};

// clang-format off
const Rf64Case kRf64Cases[] = {
    {"NamedFileKnownLength",        Route::named_file,                true,  true},
    {"NamedFileUnknownLength",      Route::named_file,                false, true},
    {"StandardOutputFileKnown",     Route::standard_output_as_a_file, true,  true},
    {"StandardOutputFileUnknown",   Route::standard_output_as_a_file, false, true},
    {"PipeKnownLength",             Route::standard_output_as_a_pipe, true,  true},
    {"PipeUnknownLength",           Route::standard_output_as_a_pipe, false, false},
};
// clang-format on

using test_fixtures::operator<<;

class PcmSinkRf64 : public testing::TestWithParam<Rf64Case> {};

// 40,000 bytes of stereo 16-bit PCM in parts of 4,000 against a limit of
// 10,000: the header says RF64 with every size in ds64, or, into a pipe of
// unknown length, the unknown mark; the PCM follows whole and in order.
TEST_P(PcmSinkRf64, DataPastTheLimitIsRf64WithEveryPartInPlace)
{
    const Rf64Case &c = GetParam();
    constexpr uint64_t kLimit = 10000;
    constexpr size_t kParts = 10, kPartBytes = 4000;
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < kParts * kPartBytes; ++i)
        pcm.push_back(static_cast<uint8_t>(i * 13 + i / 251));

    const std::string folder = plghost_run::test_folder();
    const std::string path = folder + "/out.wav";
    FILE *standard_output = nullptr;
    int pipe_ends[2] = {-1, -1};
    if (c.route == Route::standard_output_as_a_file) {
        standard_output = tmpfile();
    } else if (c.route == Route::standard_output_as_a_pipe) {
        // The whole output fits the pipe's buffer, read once the sink is done.
        ASSERT_EQ(pipe(pipe_ends), 0);
        standard_output = fdopen(pipe_ends[1], "wb");
    } else {
        standard_output = tmpfile();
    }
    ASSERT_NE(standard_output, nullptr);
    {
        OutputFile output(c.route == Route::named_file ? path : "-", standard_output);
        const int64_t expected = c.length_known ? static_cast<int64_t>(pcm.size()) : -1;
        PcmSink sink(output, OutputFormat::wav, WavFormat{2, 44100, 16}, expected, true, kLimit);
        for (size_t part = 0; part < kParts; ++part) {
            std::vector<uint8_t> bytes(pcm.begin() + part * kPartBytes,
                                       pcm.begin() + (part + 1) * kPartBytes);
            ASSERT_TRUE(sink.write(bytes)) << "part " << part;
        }
        ASSERT_EQ(sink.commit(false), PcmSink::Result::ok);
    }
    std::vector<uint8_t> file;
    if (c.route == Route::named_file) {
        file = test_fixtures::read_file(path);
    } else if (c.route == Route::standard_output_as_a_file) {
        file = read_all(standard_output);
    } else {
        fclose(standard_output);
        standard_output = nullptr;
        FILE *in = fdopen(pipe_ends[0], "rb");
        ASSERT_NE(in, nullptr);
        int ch;
        while ((ch = fgetc(in)) != EOF)
            file.push_back(static_cast<uint8_t>(ch));
        fclose(in);
    }
    if (standard_output)
        fclose(standard_output);

    // RF64 with its ds64 chunk (36 bytes), or, into a pipe of unknown
    // length, plain RIFF with the unknown mark; "fmt " of 16, then "data".
    const size_t header = c.rf64 ? 12 + 36 + 24 + 8 : 12 + 24 + 8;
    ASSERT_EQ(file.size(), header + pcm.size());
    EXPECT_EQ(tag(file, 0), c.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(le32(file, 4), 0xFFFFFFFFu);
    EXPECT_EQ(tag(file, 8), "WAVE");
    if (c.rf64) {
        EXPECT_EQ(tag(file, 12), "ds64");
        EXPECT_EQ(le64(file, 20), file.size() - 8) << "RIFF size";
        EXPECT_EQ(le64(file, 28), pcm.size()) << "data size";
        EXPECT_EQ(le64(file, 36), pcm.size() / 4) << "sample frames";
    }
    EXPECT_EQ(tag(file, header - 8), "data");
    EXPECT_EQ(le32(file, header - 4), 0xFFFFFFFFu);
    EXPECT_TRUE(std::vector<uint8_t>(file.begin() + header, file.end()) == pcm) << "the PCM as written";
}

INSTANTIATE_TEST_SUITE_P(Routes, PcmSinkRf64, testing::ValuesIn(kRf64Cases), test_fixtures::CaseName());

// At the limit RIFF stays, with the sizes told; two bytes more and the
// reserved JUNK chunk becomes ds64.
TEST(PcmSinkRf64Limit, TheSwitchComesJustPastTheLimit)
{
    constexpr uint64_t kLimit = 10000, kHeader = 80;
    for (const size_t data : {kLimit - (kHeader - 8), kLimit - (kHeader - 8) + 2}) {
        SCOPED_TRACE(data);
        FILE *standard_output = tmpfile();
        ASSERT_NE(standard_output, nullptr);
        {
            OutputFile output("-", standard_output);
            PcmSink sink(output, OutputFormat::wav, WavFormat{2, 44100, 16}, -1, true, kLimit);
            std::vector<uint8_t> bytes(data, 0x5A);
            ASSERT_TRUE(sink.write(bytes));
            ASSERT_EQ(sink.commit(false), PcmSink::Result::ok);
        }
        const std::vector<uint8_t> file = read_all(standard_output);
        fclose(standard_output);
        ASSERT_EQ(file.size(), kHeader + data);
        const bool fits = file.size() - 8 <= kLimit;
        EXPECT_EQ(tag(file, 0), fits ? "RIFF" : "RF64");
        EXPECT_EQ(le32(file, 4), fits ? file.size() - 8 : 0xFFFFFFFFu);
        EXPECT_EQ(tag(file, 12), fits ? "JUNK" : "ds64");
        EXPECT_EQ(le32(file, kHeader - 4), fits ? data : 0xFFFFFFFFu);
    }
}

}  // namespace
