// plghost decode of one file on several threads, cut into segments: the
// output is the same as decoding on one thread, byte for byte, to a file or
// a pipe, as WAV or raw PCM, for block sizes that do not divide the
// segments, variable block sizes, streams with and without a seek table, a
// start time, and streams that fail or hold other lengths than they declare.
#include <sched.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "pcm_source.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;
using test_fixtures::with_seek_table;

constexpr int kJobs = 4;

enum class Damage { none, flipped_bytes, cut, declares_fewer, declares_more };

struct SegmentCase {
    const char *name;
    FixtureParams params;
    bool variable_blocks;  // params.blocksize ignored: a cycle of odd sizes
    const char *start;     // --start, or "" for none
    Damage damage;
};
using test_fixtures::operator<<;

std::vector<uint8_t> make_input(const SegmentCase &c, std::vector<uint8_t> *expected_pcm)
{
    const FixtureParams &params = c.params;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    *expected_pcm = test_fixtures::expected_pcm_bytes(pcm, c.params.bits_per_sample);
    std::vector<uint8_t> flac =
        c.variable_blocks
            ? test_fixtures::encode_flac_variable(params, pcm, {1152, 4097, 576, 2304, 17, 4608, 3001})
            : test_fixtures::encode_flac(params, pcm);
    switch (c.damage) {
    case Damage::none: break;
    case Damage::flipped_bytes:
        for (size_t i = flac.size() * 5 / 8; i < flac.size() * 5 / 8 + 64; ++i)
            flac[i] ^= 0x5A;
        break;
    case Damage::cut: flac.resize(flac.size() * 7 / 10); break;
    case Damage::declares_fewer: test_fixtures::set_total_samples(flac, c.params.samples - 5000); break;
    case Damage::declares_more: test_fixtures::set_total_samples(flac, c.params.samples + 5000); break;
    }
    return flac;
}

class PlghostSegmented : public testing::TestWithParam<SegmentCase> {};

TEST_P(PlghostSegmented, OutputIsThatOfOneThread)
{
    const SegmentCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    std::vector<uint8_t> expected_pcm;
    ASSERT_TRUE(test_fixtures::write_file(input, make_input(c, &expected_pcm)));
    const std::string start = *c.start ? std::string(" --start ") + c.start : std::string();

    if (c.damage == Damage::none) {
        // The case really is cut into segments at -j kJobs.
        const uint64_t first = *c.start ? static_cast<uint64_t>(atof(c.start) * 44100 + 0.5) : 0;
        EXPECT_GT(segment_starts(first, c.params.samples, kJobs,
                                 in_order_segment_samples(c.params.channels, c.params.bits_per_sample / 8))
                      .size(),
                  1u);
        EXPECT_GT(segment_starts(first, c.params.samples, kJobs, UINT64_MAX).size(), 1u);
    }

    for (const char *format : {"wav", "raw"}) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(format) + (pipe ? " to a pipe" : " to a file"));
            plghost_run::Result results[2];
            std::vector<uint8_t> outputs[2];
            for (int run = 0; run < 2; ++run) {
                const std::string jobs = run == 0 ? "1" : std::to_string(kJobs);
                const std::string output = folder + "/out-j" + jobs + "." + format;
                const std::string args = "decode -j " + jobs + " --format " + format + start + " -o " +
                                         (pipe ? std::string("-") : quote(output)) + " " + quote(input);
                results[run] = plghost_run::run(folder, args, pipe ? "cat" : "");
                outputs[run] = pipe ? std::vector<uint8_t>(results[run].out.begin(), results[run].out.end())
                                    : test_fixtures::read_file(output);
                if (!pipe) {
                    EXPECT_EQ(plghost_run::file_exists(output), results[run].exit_code == 0) << output;
                }
            }
            EXPECT_EQ(results[1].exit_code, results[0].exit_code) << results[1].err;
            EXPECT_EQ(results[1].err, results[0].err);
            EXPECT_EQ(outputs[1].size(), outputs[0].size());
            EXPECT_TRUE(outputs[1] == outputs[0]) << "the outputs differ";

            // A pipe cannot take back a WAV header whose sizes turn out wrong.
            const bool decodes = c.damage == Damage::none || (c.damage == Damage::declares_fewer &&
                                                              !(pipe && std::string(format) == "wav"));
            if (decodes) {
                ASSERT_EQ(results[0].exit_code, 0) << results[0].err;
                EXPECT_EQ(results[0].err, "");
                const uint64_t first = *c.start ? static_cast<uint64_t>(atof(c.start) * 44100 + 0.5) : 0;
                const size_t skipped =
                    static_cast<size_t>(first * c.params.channels * (c.params.bits_per_sample / 8));
                const std::vector<uint8_t> wanted(expected_pcm.begin() + skipped, expected_pcm.end());
                ASSERT_GE(outputs[1].size(), wanted.size());
                const size_t header = std::string(format) == "wav"
                                          ? outputs[1].size() - wanted.size() - (wanted.size() & 1)
                                          : 0;
                EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), outputs[1].begin() + header))
                    << "the PCM is not the source's";
            } else {
                EXPECT_EQ(results[0].exit_code, 1);
                EXPECT_EQ(plghost_run::lines(results[0].err).size(), 1u) << results[0].err;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlghostSegmented,
    testing::Values(
        // 300,000 samples in 4 to 16 segments: the block sizes divide none of them.
        SegmentCase{"Stereo16Blocks4096", params_of(2, 16, 44100, 4096, 300000), false, "", Damage::none},
        SegmentCase{"Stereo16SeekTable", with_seek_table(params_of(2, 16, 44100, 4096, 300000), 44100), false,
                    "", Damage::none},
        SegmentCase{"Mono8Blocks1152OddLength", params_of(1, 8, 44100, 1152, 300001), false, "",
                    Damage::none},
        SegmentCase{"Six16Blocks576", params_of(6, 16, 44100, 576, 280000), false, "", Damage::none},
        SegmentCase{"Stereo16VariableBlocks", params_of(2, 16, 44100, 0, 300000), true, "", Damage::none},
        SegmentCase{"Mono8VariableBlocks", params_of(1, 8, 44100, 0, 290001), true, "", Damage::none},
        SegmentCase{"Stereo16StartMidFrame", params_of(2, 16, 44100, 4096, 400000), false, "0.61",
                    Damage::none},
        SegmentCase{"VariableBlocksStart", params_of(2, 16, 44100, 0, 400000), true, "1.3", Damage::none},
        // Failures and odd lengths: the same exit, message and output as one thread.
        SegmentCase{"DamagedFrame", params_of(2, 16, 44100, 4096, 300000), false, "", Damage::flipped_bytes},
        SegmentCase{"CutShort", params_of(2, 16, 44100, 4096, 300000), false, "", Damage::cut},
        SegmentCase{"CutShortVariableBlocks", params_of(2, 16, 44100, 0, 300000), true, "", Damage::cut},
        SegmentCase{"DeclaresFewerSamples", params_of(2, 16, 44100, 4096, 300000), false, "",
                    Damage::declares_fewer},
        SegmentCase{"DeclaresMoreSamples", params_of(2, 16, 44100, 4096, 300000), false, "",
                    Damage::declares_more}),
    test_fixtures::CaseName());

// A stream damaged where one pass stops but a decode begun by a seek
// before the damage reads on: one pass stops at sample 98,304 of 227,247.
const char kDamagedPastASeek[] = TEST_DATA_DIR "/damaged-past-a-seek.flac";

// Runs with this process's threads (and so plghost's) on one CPU, where the
// segments' threads interleave most unevenly; restores the affinity after.
class OneCpu {
public:
    OneCpu()
    {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof(saved_), &saved_); }

private:
    cpu_set_t saved_;
};

// What reaches a pipe is -j 1's output, byte for byte, with its message,
// whatever the thread count and however the threads are scheduled.
TEST(PlghostSegmentedPipe, DamagedStreamsOnOneCpuWriteWhatOneThreadWrites)
{
    const std::string folder = plghost_run::test_folder();
    std::vector<std::string> inputs = {kDamagedPastASeek};
    for (const double at : {0.1, 0.5, 0.9}) {
        FixtureParams params;
        params.samples = 400000;
        std::vector<uint8_t> flac = test_fixtures::make_flac(params);
        const size_t frames = test_fixtures::frames_offset(flac);
        const size_t from = frames + static_cast<size_t>((flac.size() - frames) * at);
        for (size_t i = from; i < from + 64; ++i)
            flac[i] ^= 0x5A;
        inputs.push_back(folder + "/damaged-" + std::to_string(static_cast<int>(at * 10)) + ".flac");
        ASSERT_TRUE(test_fixtures::write_file(inputs.back(), flac));
    }
    const OneCpu one_cpu;
    for (const std::string &input : inputs) {
        for (const char *format : {"raw", "wav"}) {
            const std::string args = std::string(" --format ") + format + " -o - " + quote(input);
            const plghost_run::Result one = plghost_run::run(folder, "decode -j 1" + args, "cat");
            ASSERT_EQ(one.exit_code, 1) << input << one.err;
            for (const int jobs : {2, 3, 4, 5, 8, 16}) {
                for (int round = 0; round < 3; ++round) {
                    const plghost_run::Result many =
                        plghost_run::run(folder, "decode -j " + std::to_string(jobs) + args, "cat");
                    EXPECT_EQ(many.exit_code, 1) << input;
                    EXPECT_EQ(many.err, one.err) << input << " -j " << jobs;
                    ASSERT_EQ(many.out.size(), one.out.size()) << input << " " << format << " -j " << jobs;
                    EXPECT_TRUE(many.out == one.out) << input << " " << format << " -j " << jobs;
                }
            }
        }
    }
}

}  // namespace
