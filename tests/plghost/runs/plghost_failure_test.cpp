// End-to-end runs of plghost decode that must not pass for a success: one
// line by default (the plug-in's own lines only with -v), streams that stop
// before their declared end with and without --start, and starts at or past
// the end; and starts that must be exact, on a file, without a declared
// length, and on standard input and FIFOs.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "reference_decoder.h"
#include "stopping_streams.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

std::vector<uint8_t> riff_wave()
{
    std::vector<uint8_t> bytes(44 + 8000, 0);
    const char header[] = "RIFF\x24\x1f\0\0WAVEfmt ";
    std::copy(header, header + 16, bytes.begin());
    return bytes;
}

struct LineCase {
    const char *name;
    std::vector<uint8_t> (*make)();
    const char *file;
    const char *options;
    const char *reason;  // in the one line
    bool plugin_speaks;  // the plug-in prints lines of its own, shown with -v
};
using test_fixtures::operator<<;

const LineCase kLines[] = {
    {"WavNamedFlac", riff_wave, "song.flac", "", "not begin with the FLAC signature", true},
    // No probe scores it, so the plug-in's header reader is tried, and speaks.
    {"SmallNotFlac", [] { return std::vector<uint8_t>(700, 'x'); }, "tiny.dat", "", "not recognised as FLAC",
     true},
    {"EmptyForced", [] { return std::vector<uint8_t>(); }, "empty.flac", "-f flac_decore ", "empty", false},
    {"Cut", test_fixtures::make_cut_flac, "cut.flac", "", "sample", false},
};

class PlghostErrorLine : public testing::TestWithParam<LineCase> {};

TEST_P(PlghostErrorLine, OneLineByDefaultAndThePluginsLinesWithVerbose)
{
    const LineCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/" + c.file, c.make()));
    for (const bool verbose : {false, true}) {
        const plghost_run::Result result = plghost_run::run(
            folder, std::string(verbose ? "-v " : "") + "decode -o out.wav " + c.options + c.file);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_FALSE(lines.empty());
        const std::string &last = lines.back();
        EXPECT_EQ(last.rfind(std::string("plghost: ") + c.file + ": ", 0), 0u) << last;
        EXPECT_NE(last.find(c.reason), std::string::npos) << last;
        EXPECT_EQ(last.find("(error"), std::string::npos) << last;
        if (!verbose || !c.plugin_speaks) {
            EXPECT_EQ(lines.size(), 1u) << result.err;
        } else {
            EXPECT_GT(lines.size(), 1u) << result.err;
            EXPECT_EQ(lines.front().rfind("ERROR: got error callback", 0), 0u) << result.err;
        }
        EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlghostErrorLine, testing::ValuesIn(kLines), test_fixtures::CaseName());

class PlghostStop : public testing::TestWithParam<test_fixtures::StoppingStream> {};

// Exit 1 with one line that says where decoding stood, whatever the output
// and with or without a start, and no output left behind.
TEST_P(PlghostStop, ExitsOneWithAndWithoutAStart)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", GetParam().make()));
    for (const char *start : {"", "--start 0.1 "}) {
        for (const char *format : {"wav", "raw"}) {
            const plghost_run::Result result =
                plghost_run::run(folder, std::string("decode --format ") + format + " -o out." + format +
                                             " " + start + "in.flac");
            EXPECT_EQ(result.exit_code, 1) << start << format << ": " << result.err;
            const std::vector<std::string> lines = plghost_run::lines(result.err);
            ASSERT_EQ(lines.size(), 1u) << result.err;
            EXPECT_EQ(lines[0].rfind("plghost: in.flac: ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("sample"), std::string::npos) << lines[0];
            EXPECT_FALSE(plghost_run::file_exists(folder + "/out." + format)) << start << format;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PlghostStop, testing::ValuesIn(test_fixtures::kStoppingStreams),
                         test_fixtures::CaseName());

TEST(PlghostStart, AtOrPastTheEndExitsOneAndWritesNothing)
{
    const std::string folder = plghost_run::test_folder();
    // 20,000 samples at 8 kHz: 2.5 s.
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac",
                                          test_fixtures::make_flac(params_of(1, 16, 8000, 1024, 20000))));
    for (const char *start : {"2.5", "2.5000001", "1000", "1e30"}) {
        for (const char *output : {"out.wav", "-"}) {
            const plghost_run::Result result = plghost_run::run(folder, std::string("decode -o ") + output +
                                                                            " --start " + start + " in.flac");
            EXPECT_EQ(result.exit_code, 1) << start;
            EXPECT_EQ(result.out, "") << start;
            EXPECT_EQ(result.err, std::string("plghost: in.flac: start ") + start +
                                      " s is at or past the end of the stream (2.5 s)\n");
            EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav"));
        }
    }
    // The last sample is still a start.
    const plghost_run::Result result =
        plghost_run::run(folder, "decode --format raw -o - --start 2.499875 in.flac");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.size(), 2u);
}

struct ExactCase {
    const char *name;
    unsigned rate, blocksize;
    uint64_t samples;
    bool declared_length;
};
class PlghostExactStart : public testing::TestWithParam<ExactCase> {};

// round(SECONDS × rate) exactly, for times whose 1/90,000 s rounding would
// land a sample or more off; the PCM is libFLAC's own from that sample on.
TEST_P(PlghostExactStart, BeginsAtTheRoundedSampleAsLibflacDecodesIt)
{
    const ExactCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = params_of(2, 16, c.rate, c.blocksize, c.samples);
    params.rewrite_streaminfo = c.declared_length;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    const test_fixtures::ReferenceDecode reference = test_fixtures::reference_decode(flac);
    ASSERT_TRUE(reference.ok);
    // Seconds as millionths, given to plghost in decimal.
    for (const uint64_t us : {0, 11, 123457, 333333, 500001, 777777}) {
        const uint64_t target = (2 * us * c.rate + 1000000) / 2000000;
        char seconds[32];
        snprintf(seconds, sizeof(seconds), "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                 static_cast<unsigned long long>(us % 1000000));
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode --format raw -o - --start ") + seconds + " in.flac");
        ASSERT_EQ(result.exit_code, 0) << seconds << ": " << result.err;
        const size_t offset = static_cast<size_t>(target) * 4;
        EXPECT_EQ(result.out.size(), reference.pcm.size() - offset) << seconds;
        EXPECT_TRUE(result.out == std::string(reference.pcm.begin() + offset, reference.pcm.end()))
            << seconds << " s at " << c.rate << " Hz: sample " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PlghostExactStart,
                         testing::Values(ExactCase{"Rate8000", 8000, 1024, 9000, true},
                                         ExactCase{"Rate44100", 44100, 4096, 40000, true},
                                         ExactCase{"Rate384000", 384000, 4096, 320000, true},
                                         ExactCase{"Rate44100WithoutLength", 44100, 4096, 40000, false}),
                         test_fixtures::CaseName());

// A stream that declares no length decodes whole, and a start past its real
// end fails once the end is found, writing nothing.
TEST(PlghostStart, StreamWithoutADeclaredLength)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = params_of(2, 16, 8000, 1024, 20000);
    params.rewrite_streaminfo = false;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    plghost_run::Result result = plghost_run::run(folder, "decode --format raw -o - in.flac");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out == plghost_run::as_text(test_fixtures::expected_pcm_bytes(pcm, 16)));

    result = plghost_run::run(folder, "decode -o out.wav --start 10 in.flac");
    EXPECT_EQ(result.exit_code, 1);
    ASSERT_EQ(plghost_run::lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("at or past the end of the stream (2.5 s)"), std::string::npos) << result.err;
    EXPECT_FALSE(plghost_run::file_exists(folder + "/out.wav"));
}

// Standard input and a FIFO: whole, and from a start (the input cannot seek,
// so plghost decodes up to it). Disabled until the input format reads an
// input of unknown size up to where a read delivers nothing.
TEST(PlghostStart, StandardInputAndFifoDecodeWholeAndFromAStart)
{
    const std::string folder = plghost_run::test_folder();
    const FixtureParams params = params_of(2, 16, 44100, 4096, 40000);
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    ASSERT_EQ(mkfifo((folder + "/in.fifo").c_str(), 0644), 0);
    for (const char *start : {"", "--start 0.5 "}) {
        const size_t offset = *start ? 22050 * 4 : 0;
        const std::string pcm_text(expected.begin() + offset, expected.end());
        plghost_run::Result result =
            plghost_run::run(folder, std::string("decode --format raw -o - ") + start + "- < in.flac");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(result.out == pcm_text) << "standard input " << start;
        // The feeder waits for plghost to open the FIFO.
        ASSERT_EQ(system(("cd " + quote(folder) + " && { timeout 60 cat in.flac > in.fifo & }").c_str()), 0);
        result = plghost_run::run(folder, std::string("decode --format raw -o - ") + start + "in.fifo");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(result.out == pcm_text) << "FIFO " << start;
    }
}

// Bytes after the last frame, such as a 128-byte ID3v1 tag, are not damage
// once every declared sample is out: decode and test end as for the stream
// alone, in one pass and in segments, from a path and from standard input.
TEST(PlghostTrailingBytes, AnId3v1TagAfterTheLastFrameEndsTheStreamWhole)
{
    FixtureParams params = params_of(2, 16, 8000, 1024, 25 * 8000);
    const test_fixtures::EncodedFixture source(params);
    std::vector<uint8_t> tagged = source.flac;
    std::string tag = "TAG" + std::string("Title").append(25, '\0') + std::string("Artist").append(24, '\0') +
                      std::string("Album").append(25, '\0') + "1999" + std::string(30, '\0') + "\x0d";
    ASSERT_EQ(tag.size(), 128u);
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", tagged));
    for (const std::string args :
         {"decode --format raw -j 1 -o - in.flac", "decode --format raw -j 4 -o - in.flac",
          "decode --format raw -o - - < in.flac"}) {
        const plghost_run::Result result = plghost_run::run(folder, args);
        EXPECT_EQ(result.exit_code, 0) << args << ": " << result.err;
        EXPECT_EQ(result.err, "") << args;
        EXPECT_TRUE(plghost_run::as_text(source.expected) == result.out) << args;
    }
    const plghost_run::Result result = plghost_run::run(folder, "test in.flac");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "in.flac: ok\n");
}

// Without a plug-in nothing can recognise a file, and the line says why.
TEST(PlghostNoPlugin, NothingIsRecognisedAndTheLineSaysWhy)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_EQ(mkdir((folder + "/none").c_str(), 0755), 0);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::make_flac(FixtureParams())));
    const plghost_run::Result result = plghost_run::run(folder, "--plugins none info in.flac");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plghost: warning: no plug-in (*.plg) was loaded from none\n"
                          "plghost: in.flac: not recognised: no input format is registered (no plug-in was "
                          "loaded)\n");
}

}  // namespace
