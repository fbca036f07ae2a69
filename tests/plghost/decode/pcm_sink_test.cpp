// The PCM sink: WAV with its sizes right whether the length was declared
// or not, raw PCM as it came, parts written at their offsets in order,
// nothing made for a decode without PCM, a write that fails said as such;
// and the WAV output past the RIFF sizes, with a small limit in place of
// 4 GiB: to a named file, to standard output as a file (both written at
// offsets by several threads) and into a pipe, with the length known or
// not. Only one route writes 4 GiB for real (plghost_large_files_test.cpp).
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "output_file.h"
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

// What a WAV reader finds: the RIFF size, and the data chunk's size and bytes.
struct WavSeen {
    bool riff = false;
    uint32_t riff_size = 0;
    uint32_t data_size = 0;
    std::vector<uint8_t> data;
};

WavSeen read_wav(const std::vector<uint8_t> &file)
{
    WavSeen seen;
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE")
        return seen;
    seen.riff = true;
    seen.riff_size = le32(file, 4);
    for (size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
        const uint32_t size = le32(file, at + 4);
        if (id == "data") {
            seen.data_size = size;
            const size_t end = std::min<size_t>(file.size(), at + 8 + size);
            seen.data.assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(end));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return seen;
}

std::vector<uint8_t> pcm_of(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> pcm(bytes);
    for (size_t i = 0; i < bytes; ++i)
        pcm[i] = static_cast<uint8_t>(seed + i * 7);
    return pcm;
}

WavFormat stereo16()
{
    WavFormat format;
    format.channels = 2;
    format.sample_rate = 44100;
    format.bits_per_sample = 16;
    return format;
}

// The PCM in parts of `part` bytes through a sink into `path`; the parts'
// concatenation is what a reader must find.
std::vector<uint8_t> write_through(const std::string &path, OutputFormat format, int64_t expected,
                                   bool large_writes, size_t bytes, size_t part)
{
    OutputFile output(path, stdout);
    PcmSink sink(output, format, stereo16(), expected, large_writes);
    const std::vector<uint8_t> pcm = pcm_of(bytes, 3);
    for (size_t at = 0; at < bytes; at += part) {
        std::vector<uint8_t> piece(pcm.begin() + static_cast<long>(at),
                                   pcm.begin() + static_cast<long>(std::min(bytes, at + part)));
        EXPECT_TRUE(sink.write(piece));
    }
    EXPECT_TRUE(sink.started());
    EXPECT_EQ(sink.data_bytes(), bytes);
    EXPECT_EQ(sink.commit(false), PcmSink::Result::ok) << strerror(sink.error());
    return pcm;
}

TEST(PcmSink, WavAndRawHoldThePcmWithTheirSizes)
{
    const std::string folder = plghost_run::test_folder();
    const struct {
        const char *name;
        OutputFormat format;
        bool declared;
        bool large_writes;
        size_t bytes, part;
    } cases[] = {
        {"WavDeclared", OutputFormat::wav, true, false, 4096, 1000},
        {"WavUndeclared", OutputFormat::wav, false, false, 4096, 1000},
        {"WavInSegments", OutputFormat::wav, true, true, 3 << 20, 1 << 18},
        {"WavUndeclaredInSegments", OutputFormat::wav, false, true, 40000, 4000},
        {"WavOddSize", OutputFormat::wav, false, false, 4093, 4093},
        {"Raw", OutputFormat::raw, true, false, 4096, 1000},
        {"RawInSegments", OutputFormat::raw, false, true, 3 << 20, 1 << 18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        const std::vector<uint8_t> pcm = write_through(
            path, c.format, c.declared ? static_cast<int64_t>(c.bytes) : -1, c.large_writes, c.bytes, c.part);
        const std::vector<uint8_t> file = test_fixtures::read_file(path);
        if (c.format == OutputFormat::raw) {
            EXPECT_TRUE(file == pcm);
            continue;
        }
        const WavSeen wav = read_wav(file);
        ASSERT_TRUE(wav.riff);
        EXPECT_EQ(wav.riff_size, file.size() - 8);
        EXPECT_EQ(wav.data_size, c.bytes);
        EXPECT_TRUE(wav.data == pcm);
        EXPECT_EQ(file.size() % 2, 0u) << "the data chunk is padded to an even size";
    }
    EXPECT_EQ(plghost_run::folder_entries(folder).size(), std::size(cases)) << "no temporary file left";
}

// The output is opened at the first PCM: a decode that yields none, or one
// discarded, leaves nothing.
TEST(PcmSink, NothingMadeWithoutPcm)
{
    const std::string folder = plghost_run::test_folder();
    {
        OutputFile output(folder + "/none.wav", stdout);
        PcmSink sink(output, OutputFormat::wav, stereo16(), 4, false);
        EXPECT_FALSE(sink.started());
        EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{});
        sink.discard();
    }
    {
        OutputFile output(folder + "/some.wav", stdout);
        PcmSink sink(output, OutputFormat::wav, stereo16(), -1, true);
        std::vector<uint8_t> pcm = pcm_of(400, 1);
        ASSERT_TRUE(sink.write(pcm));
        EXPECT_EQ(plghost_run::folder_entries(folder).size(), 1u) << "the temporary file";
        sink.discard();
    }
    EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{});
}

// A header that went out before the PCM (a pipe) cannot be rewritten: PCM
// short of the declared length is a size mismatch, not a quiet wrong header.
TEST(PcmSink, ShortPcmBehindAHeaderThatCannotBeRewritten)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FILE *writer = fdopen(ends[1], "wb");
    ASSERT_NE(writer, nullptr);
    {
        OutputFile output("-", writer);
        PcmSink sink(output, OutputFormat::wav, stereo16(), 4000, false);
        std::vector<uint8_t> pcm = pcm_of(1000, 5);
        ASSERT_TRUE(sink.write(pcm));
        EXPECT_EQ(sink.commit(false), PcmSink::Result::size_mismatch);
        EXPECT_EQ(sink.result(), PcmSink::Result::size_mismatch);
    }
    fclose(writer);
    std::vector<uint8_t> read(8192);
    const ssize_t got = ::read(ends[0], read.data(), read.size());
    close(ends[0]);
    ASSERT_GT(got, 0);
    read.resize(static_cast<size_t>(got));
    const WavSeen wav = read_wav(read);
    ASSERT_TRUE(wav.riff);
    EXPECT_EQ(wav.data_size, 4000u) << "the header as it was declared";
    EXPECT_EQ(wav.data.size(), 1000u);
}

// The device is full: the sink says it could not write and why; and an
// output that cannot be created says so at the first PCM.
TEST(PcmSink, WriteAndCreateFailures)
{
    for (const OutputFormat format : {OutputFormat::raw, OutputFormat::wav}) {
        SCOPED_TRACE(output_format_name(format));
        OutputFile output("/dev/full", stdout);
        PcmSink sink(output, format, stereo16(), -1, true);
        bool written = true;
        for (int i = 0; i < 64 && written; ++i) {
            std::vector<uint8_t> pcm = pcm_of(1 << 16, 9);
            written = sink.write(pcm);
        }
        const PcmSink::Result result = written ? sink.commit(false) : sink.result();
        EXPECT_EQ(result, PcmSink::Result::write_error);
        EXPECT_EQ(sink.error(), ENOSPC);
        std::vector<uint8_t> more(4);
        EXPECT_FALSE(sink.write(more)) << "a failed sink stays failed";
    }
    const std::string folder = plghost_run::test_folder();
    OutputFile output(folder + "/missing/a.raw", stdout);
    PcmSink sink(output, OutputFormat::raw, stereo16(), -1, false);
    std::vector<uint8_t> pcm = pcm_of(4, 1);
    EXPECT_FALSE(sink.write(pcm));
    EXPECT_EQ(sink.result(), PcmSink::Result::cannot_create);
    EXPECT_EQ(sink.error(), ENOENT);
    EXPECT_EQ(sink.commit(false), PcmSink::Result::cannot_create);
}

}  // namespace
