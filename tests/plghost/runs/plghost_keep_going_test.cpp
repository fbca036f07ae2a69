// plghost decode and test --keep-going as a process: the exit code, the
// report on stderr (a line per damaged stretch, then the summary), the
// three spellings of the option, a pipe that keeps what precedes the damage,
// test's listing and its JSON.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flac_damage.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FrameSpan;

// The fixtures are encoded at this rate and clock_of divides by it, so the two must stay the same.
// At 8 samples per millisecond, a 4096-sample frame lasts exactly 512 ms.
constexpr unsigned kRate = 8000;

// h:mm:ss.mmm of `sample`, the millisecond it falls in (under an hour here).
std::string clock_of(uint64_t sample)
{
    // Multiplying before dividing keeps the milliseconds, and the division rounds down: sample
    // 86015 gives 10751.875, so 10751.
    const uint64_t ms = sample * 1000 / kRate;
    char text[32];
    // The hour is a literal 0 and the minutes are not wrapped at 60, so this holds only for
    // streams shorter than an hour. Sample 81920 is 10240 ms and prints as 0:00:10.240.
    snprintf(text, sizeof(text), "0:%02u:%02u.%03u", static_cast<unsigned>(ms / 60000),
             static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000));
    return text;
}

// 37.5 s of stereo at 8 kHz in frames of 4096, frames 20 and 50 damaged.
class PlghostKeepGoing : public testing::Test {
protected:
    void SetUp() override
    {
        folder = plghost_run::test_folder();
        const test_fixtures::EncodedFixture fixture(test_fixtures::params_of(2, 16, kRate, 4096, 300000));
        std::vector<uint8_t> flac = fixture.flac;
        // The spans are taken while the stream is still intact. Flipping a bit changes no length,
        // so their offsets stay right for the damaged copy.
        const std::vector<FrameSpan> frames = test_fixtures::frame_spans(flac);
        // With 4096 samples per frame, counted from 0, these frames start at samples 81920 and
        // 204800. They are far apart, so the decoder has to report two separate stretches.
        for (size_t frame : {20, 50}) {
            test_fixtures::flip_bit_in_frame(flac, frames[frame]);
            damaged.push_back(frames[frame]);
        }
        // This is the PCM of the undamaged stream, so tests can compare it with whatever comes
        // before the damage.
        source = fixture.expected;
        total = fixture.params.samples;
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    }

    // A short undamaged file beside in.flac.
    void write_clean_file(const std::string &name) const
    {
        // A fatal assertion here returns from this helper only; the calling test is marked failed
        // but runs on.
        ASSERT_TRUE(test_fixtures::write_file(
            folder + "/" + name,
            test_fixtures::make_flac(test_fixtures::params_of(2, 16, kRate, 4096, 9000))));
    }

    // Builds the words shared by the decode report and the test listing. `then` goes straight
    // after "lost", so it brings its own leading comma, or is empty when no output is written.
    std::string stretch_words(const FrameSpan &frame, const std::string &then) const
    {
        // The range is inclusive, hence the minus one: frame 20 reads "samples 81920 to 86015
        // (0:00:10.240 to 0:00:10.751)".
        const uint64_t last = frame.first_sample + frame.samples - 1;
        return "samples " + std::to_string(frame.first_sample) + " to " + std::to_string(last) + " (" +
               clock_of(frame.first_sample) + " to " + clock_of(last) + ") lost" + then +
               ": damaged FLAC data";
    }

    std::string folder;
    // Spans in stream order, which is the order the reports are expected in.
    std::vector<FrameSpan> damaged;
    std::vector<uint8_t> source;
    // Counted per channel, like the spans' first_sample; a byte position in the PCM is four times
    // as much.
    uint64_t total = 0;
};

TEST_F(PlghostKeepGoing, DecodeReportsEachStretchKeepsTheOutputAndExitsOne)
{
    const uint64_t lost = damaged[0].samples + damaged[1].samples;
    // The whole of stderr is compared with this list, so an extra, missing or reordered line
    // fails. Two frames of 4096 make 8192 lost of 300000, which is 2.73%.
    const std::vector<std::string> report{
        "plghost: in.flac: " + stretch_words(damaged[0], ", written as silence"),
        "plghost: in.flac: " + stretch_words(damaged[1], ", written as silence"),
        "plghost: in.flac: damaged: 2 stretches, " + std::to_string(lost) + " of " + std::to_string(total) +
            " samples lost (2.73%); the MD5 check does not apply"};
    const char *spellings[] = {"-F", "--keep-going", "--decode-through-errors"};
    std::vector<uint8_t> outputs[3];
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(spellings[run]);
        const std::string output = "out" + std::to_string(run) + ".raw";
        // The first run is the single-threaded baseline; the other two use eight threads, so
        // comparing the outputs checks the option's spelling and the threading together.
        const std::string jobs = run == 0 ? "1" : "8";
        const plghost_run::Result result = plghost_run::run(
            folder, std::string("decode ") + spellings[run] + " -j " + jobs + " -o " + output + " in.flac");
        // The run counts as failed even though a full-length output is kept.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(plghost_run::lines(result.err), report) << result.err;
        outputs[run] = test_fixtures::read_file(folder + "/" + output);
        EXPECT_EQ(outputs[run].size(), source.size()) << "the output has the stream's length";
    }
    EXPECT_TRUE(outputs[1] == outputs[0] && outputs[2] == outputs[0]) << "-j 8 differs from -j 1";
}

TEST_F(PlghostKeepGoing, APipeKeepsWhatPrecedesTheDamage)
{
    // The input is named "-" on the command line, and the message is expected to call it that too.
    const plghost_run::Result result = plghost_run::run(folder, "decode -F --format raw -o - - < in.flac");
    EXPECT_EQ(result.exit_code, 1);
    // Two channels of 16 bits take 4 bytes per sample, so the 81920 samples before frame 20 make
    // 327680 bytes.
    const size_t kept = static_cast<size_t>(damaged[0].first_sample * 4);
    EXPECT_EQ(result.out.size(), kept);
    const std::vector<uint8_t> out(result.out.begin(), result.out.end());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.begin()))
        << "the PCM before the damage is not the source's";
    const std::vector<std::string> lines = plghost_run::lines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    // The one stretch runs to the last sample of the stream, 299999. The damage in frame 50 gets
    // no line of its own, because decoding never gets that far.
    EXPECT_EQ(lines[0], "plghost: -: samples " + std::to_string(damaged[0].first_sample) + " to " +
                            std::to_string(total - 1) + " (" + clock_of(damaged[0].first_sample) + " to " +
                            clock_of(total - 1) +
                            ") lost, and the output ends before them: damaged FLAC data, and the input "
                            "cannot seek past it (a pipe or standard input)");
}

TEST_F(PlghostKeepGoing, TestListsEveryStretchAndGivesThemAsJson)
{
    write_clean_file("clean.flac");
    // The damaged file comes first, so the last line also shows that the check goes on to the next
    // file. Results are expected in argument order despite the eight threads.
    const plghost_run::Result listed = plghost_run::run(folder, "test --keep-going -j 8 in.flac clean.flac");
    EXPECT_EQ(listed.exit_code, 1);
    const std::vector<std::string> lines = plghost_run::lines(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines[0], "in.flac: " + stretch_words(damaged[0], ""));
    EXPECT_EQ(lines[1], "in.flac: " + stretch_words(damaged[1], ""));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the summary is left open.
    EXPECT_EQ(lines[2].rfind("in.flac: damaged: 2 stretches, ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "clean.flac: ok");

    // The option carries its own leading space because it is appended directly to "--json"; the
    // empty string is the run without it.
    for (const char *keep_going : {" -F", ""}) {
        SCOPED_TRACE(keep_going);
        const plghost_run::Result json =
            plghost_run::run(folder, std::string("test --json") + keep_going + " in.flac clean.flac");
        EXPECT_EQ(json.exit_code, 1);
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        ASSERT_EQ(parsed["files"].size(), 2u);
        // Reading through a const reference never inserts a key, so the keys looked up below must
        // be present in the output.
        const nlohmann::json &damaged_file = parsed["files"][0];
        EXPECT_EQ(damaged_file["file"], "in.flac");
        EXPECT_EQ(parsed["files"][1]["verdict"], "ok");
        // This counts files, not stretches, so it is 1 in both runs although the file has two
        // damaged places.
        EXPECT_EQ(parsed["failed"], 1);
        if (!*keep_going) {
            // Without the option the first damage ends the check, as before.
            EXPECT_EQ(damaged_file["verdict"], "failed");
            EXPECT_TRUE(damaged_file["damaged"].empty());
            continue;
        }
        EXPECT_EQ(damaged_file["verdict"], "damaged");
        // Fatal on a mismatch, because the loop below indexes both entries.
        ASSERT_EQ(damaged_file["damaged"].size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const nlohmann::json &stretch = damaged_file["damaged"][i];
            EXPECT_EQ(stretch["first"], damaged[i].first_sample);
            EXPECT_EQ(stretch["last"], damaged[i].first_sample + damaged[i].samples - 1);
            EXPECT_EQ(stretch["first_time"], clock_of(damaged[i].first_sample));
            EXPECT_EQ(stretch["samples"], damaged[i].samples);
            EXPECT_EQ(stretch["cause"], "damaged FLAC data");
        }
        EXPECT_EQ(damaged_file["samples_lost"], damaged[0].samples + damaged[1].samples);
        // The stream's full length, lost samples included, not the number decoded.
        EXPECT_EQ(damaged_file["samples"], total);
    }
}

// In a batch, a damaged file's output is kept, and the line that says where
// each output went names it too.
TEST_F(PlghostKeepGoing, ABatchNamesWhereADamagedFilesOutputWent)
{
    write_clean_file("clean.flac");
    const plghost_run::Result result = plghost_run::run(folder, "decode -F -j 2 -o out/ in.flac clean.flac");
    EXPECT_EQ(result.exit_code, 1);
    // Standard output must hold just these lines, in argument order, whichever of the two files
    // finishes first.
    EXPECT_EQ(plghost_run::lines(result.out),
              (std::vector<std::string>{"in.flac -> out/in.wav", "clean.flac -> out/clean.wav"}));
    EXPECT_TRUE(plghost_run::file_exists(folder + "/out/in.wav"));
    const std::vector<std::string> err = plghost_run::lines(result.err);
    // Three lines belong to in.flac, two stretches and its summary, and the batch's own count
    // comes last. Clean files add nothing here.
    ASSERT_EQ(err.size(), 4u) << result.err;
    EXPECT_EQ(err[0], "plghost: in.flac: " + stretch_words(damaged[0], ", written as silence"));
    EXPECT_EQ(err[3], "plghost: 1 of 2 files failed");
}

// WAV on a pipe declares the stream's length in its header: a cut input
// fails the output for that, and what was lost is still named.
TEST_F(PlghostKeepGoing, ACutFileToWavOnAPipeStillNamesWhatIsLost)
{
    // The parameters match those in SetUp, so `total` is also this stream's length; the damaged
    // in.flac plays no part.
    const test_fixtures::EncodedFixture clean(test_fixtures::params_of(2, 16, kRate, 4096, 300000));
    const std::vector<FrameSpan> frames = test_fixtures::frame_spans(clean.flac);
    std::vector<uint8_t> cut = clean.flac;
    // Cutting halfway through frame 30 leaves it incomplete, so the loss starts at its first
    // sample, 122880, and not somewhere inside it.
    cut.resize(frames[30].offset + frames[30].bytes / 2);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/cut.flac", cut));
    // cat would exit with 0 here, so the 1 expected below has to be plghost's own exit code.
    const plghost_run::Result result = plghost_run::run(folder, "decode -F -o - cut.flac", "cat");
    EXPECT_EQ(result.exit_code, 1);
    // 44 header bytes and 122880 samples of 4 bytes make 491564 bytes.
    EXPECT_EQ(result.out.size(), 44 + frames[30].first_sample * 4) << "the header and the PCM before the cut";
    const std::vector<std::string> err = plghost_run::lines(result.err);
    ASSERT_EQ(err.size(), 2u) << result.err;
    const uint64_t last = total - 1;
    EXPECT_EQ(err[0],
              "plghost: cut.flac: samples " + std::to_string(frames[30].first_sample) + " to " +
                  std::to_string(last) + " (" + clock_of(frames[30].first_sample) + " to " + clock_of(last) +
                  ") lost, and the output ends before them: the file ends before its declared length");
    EXPECT_NE(err[1].find("so the WAV header on standard output is wrong"), std::string::npos) << err[1];
}

}  // namespace
