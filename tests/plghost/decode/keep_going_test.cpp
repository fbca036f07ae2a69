// decode and test --keep-going over damaged fixtures, in process through the
// one pipeline: every sample outside the damaged frames is the source's at
// its own position, each damaged stretch is exactly its frames' samples as
// silence, the output has the declared length (or ends where a cut input
// ends), the stretches are the ones named, and -j 8 writes what -j 1 does.
// Without the option the same files stop at the first damage, as before.
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "decode_plan.h"
#include "file_pipeline.h"
#include "file_plan.h"
#include "flac_damage.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "sample_time.h"

namespace {

using test_fixtures::FixtureParams;
using test_fixtures::FrameSpan;
using test_fixtures::params_of;
using Then = DamagedStretch::Then;

struct KeepGoingCase {
    const char *name;
    FixtureParams params;      // long enough to be cut into segments at -j 8
    bool variable;             // frames of kVariable's sizes in turn
    std::set<size_t> damaged;  // frames with a bit flipped; SIZE_MAX: the last
    size_t cut_in = 0;         // >0: the input ends in the middle of this frame
    const char *start = "";    // --start, seconds
};
using test_fixtures::operator<<;

const std::vector<unsigned> kVariable{1152, 4097, 576, 2304, 17, 4608, 3001};

// 37.5 s at 8 kHz, frames of 4096: 74 frames, the last of 992 samples.
FixtureParams stream(unsigned channels, unsigned bits, unsigned blocksize)
{
    return params_of(channels, bits, 8000, blocksize, 300000);
}

struct Stretch {
    uint64_t first, end;
    Then then;
    bool operator==(const Stretch &other) const
    {
        return first == other.first && end == other.end && then == other.then;
    }
};

std::ostream &operator<<(std::ostream &out, const Stretch &stretch)
{
    return out << "[" << stretch.first << ", " << stretch.end << ") then " << static_cast<int>(stretch.then);
}

class KeepGoing : public testing::TestWithParam<KeepGoingCase> {
protected:
    static void SetUpTestSuite()
    {
        static PluginLoader loader;
        static const bool loaded = (loader.load_folder(HOST_BIN_DIR), true);
        (void)loaded;
    }
};

std::vector<Stretch> stretches_of(const FileOutcome &outcome)
{
    std::vector<Stretch> stretches;
    if (outcome.input)
        for (const DamagedStretch &stretch : outcome.input->damaged)
            stretches.push_back({stretch.first, stretch.end, stretch.then});
    return stretches;
}

TEST_P(KeepGoing, EverySampleAtItsPlaceAndTheDamageNamedExactly)
{
    const KeepGoingCase &c = GetParam();
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(c.params);
    std::vector<uint8_t> flac = c.variable ? test_fixtures::encode_flac_variable(c.params, pcm, kVariable)
                                           : test_fixtures::encode_flac(c.params, pcm);
    const std::vector<FrameSpan> frames = test_fixtures::frame_spans(flac);
    const uint64_t total = c.params.samples;
    std::set<size_t> damaged;
    for (size_t frame : c.damaged)
        damaged.insert(frame == SIZE_MAX ? frames.size() - 1 : frame);
    for (size_t frame : damaged)
        test_fixtures::flip_bit_in_frame(flac, frames.at(frame));
    if (c.cut_in > 0)
        flac.resize(frames.at(c.cut_in).offset + frames.at(c.cut_in).bytes / 2);

    ExactTime start_time;
    ASSERT_TRUE(parse_time(*c.start ? c.start : "0", &start_time));
    const uint64_t start = time_to_sample(start_time, static_cast<int>(c.params.sample_rate));

    // What the output must hold: the source from --start, each damaged
    // frame's samples as silence, up to the end or to where a cut input ends.
    const size_t sample_bytes = c.params.channels * (c.params.bits_per_sample / 8);
    std::vector<uint8_t> wanted = test_fixtures::expected_pcm_bytes(pcm, c.params.bits_per_sample);
    const uint8_t silence = c.params.bits_per_sample == 8 ? 0x80 : 0;
    std::vector<Stretch> stretches;
    for (size_t frame : damaged) {
        const uint64_t first = std::max(frames[frame].first_sample, start);
        const uint64_t end = frames[frame].first_sample + frames[frame].samples;
        if (end <= start)
            continue;  // before --start: not decoded, not lost
        std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(first * sample_bytes),
                  wanted.begin() + static_cast<std::ptrdiff_t>(end * sample_bytes), silence);
        if (!stretches.empty() && stretches.back().end == first)
            stretches.back().end = end;
        else
            stretches.push_back({first, end, Then::silenced});
    }
    // Past the last frame that decodes, no more than a frame of silence is
    // made up: a longer undecodable tail ends the output where it begins.
    const uint64_t largest_block = c.variable ? 4608 : c.params.blocksize;
    if (!stretches.empty() && stretches.back().end == total &&
        stretches.back().end - stretches.back().first > largest_block) {
        stretches.back().then = Then::nothing_after;
        wanted.resize(static_cast<size_t>(stretches.back().first * sample_bytes));
    }
    if (c.cut_in > 0) {
        stretches.push_back({frames[c.cut_in].first_sample, total, Then::input_ends});
        wanted.resize(static_cast<size_t>(frames[c.cut_in].first_sample * sample_bytes));
    }
    wanted.erase(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(start * sample_bytes));

    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, flac));
    DecodeOptions options;
    options.files = {input};
    options.format = OutputFormat::raw;
    if (*c.start)
        options.start = TimeArgument{c.start, start_time};

    // Without the option: the first damage ends the file, and no output is left.
    {
        options.output = folder + "/stopped.raw";
        options.jobs = 1;
        const PlannedDecode planned = plan_decode(options, stdout);
        ASSERT_EQ(planned.plans.size(), 1u);
        const FileOutcome outcome = run_file(planned.plans[0], nullptr, stdout);
        ASSERT_TRUE(outcome.input.has_value());
        EXPECT_EQ(outcome.input->kind, FileFailure::Kind::stopped);
        EXPECT_FALSE(plghost_run::file_exists(options.output));
    }

    options.keep_going = true;
    std::vector<uint8_t> outputs[2];
    const int jobs[2] = {1, 8};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("-j " + std::to_string(jobs[run]));
        options.jobs = jobs[run];
        options.output = folder + "/out-j" + std::to_string(jobs[run]) + ".raw";
        const PlannedDecode planned = plan_decode(options, stdout);
        ASSERT_EQ(planned.plans.size(), 1u);
        if (run == 1) {
            // -j 8 really cuts the file into segments.
            const int threads = threads_worth(planned.plans[0].source.threads, total - start,
                                              static_cast<int>(c.params.sample_rate));
            EXPECT_GT(segment_starts(start, total, threads, UINT64_MAX).size(), 1u);
        }
        const FileOutcome outcome = run_file(planned.plans[0], nullptr, stdout);
        ASSERT_TRUE(outcome.input.has_value());
        EXPECT_FALSE(outcome.output.has_value());
        EXPECT_EQ(outcome.input->kind, FileFailure::Kind::damaged);
        EXPECT_EQ(stretches_of(outcome), stretches);
        EXPECT_FALSE(outcome.signature_checked);
        outputs[run] = test_fixtures::read_file(options.output);
        EXPECT_EQ(outputs[run].size(), wanted.size());
        EXPECT_TRUE(outputs[run] == wanted) << "the PCM is not the source's with silence for the damage";
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << "-j 8 differs from -j 1";

    // test --keep-going lists the same stretches.
    if (!*c.start) {
        TestOptions test;
        test.files = {input};
        test.keep_going = true;
        test.jobs = 8;
        const PlannedDecode planned = plan_test(test);
        ASSERT_EQ(planned.plans.size(), 1u);
        const FileOutcome outcome = run_file(planned.plans[0], nullptr, stdout);
        ASSERT_TRUE(outcome.input.has_value());
        EXPECT_EQ(outcome.input->kind, FileFailure::Kind::damaged);
        EXPECT_EQ(stretches_of(outcome), stretches);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fixtures, KeepGoing,
    testing::Values(
        KeepGoingCase{"OneFlippedFrame", stream(2, 16, 4096), false, {30}},
        KeepGoingCase{"TwoStretches", stream(2, 16, 4096), false, {20, 50}},
        KeepGoingCase{"AdjacentFramesOneStretch", stream(2, 16, 4096), false, {30, 31, 32}},
        KeepGoingCase{"FirstFrame", stream(2, 16, 4096), false, {0}},
        KeepGoingCase{"LastFrame", stream(2, 16, 4096), false, {SIZE_MAX}},
        KeepGoingCase{"DamagedToTheEnd", stream(2, 16, 4096), false, {70, 71, 72, SIZE_MAX}},
        KeepGoingCase{"CutMidFrame", stream(2, 16, 4096), false, {}, 45},
        KeepGoingCase{"DamageThenCut", stream(2, 16, 4096), false, {10}, 45},
        KeepGoingCase{"VariableBlocks", stream(2, 16, 0), true, {30, 61}},
        KeepGoingCase{"EightBitSilence", stream(1, 8, 1152), false, {5, 200}},
        KeepGoingCase{"SeekTable", test_fixtures::with_seek_table(stream(2, 16, 4096), 8000), false, {12, 40}},
        // Sample 123880 lies inside frame 30.
        KeepGoingCase{"StartInsideTheDamagedFrame", stream(2, 16, 4096), false, {30}, 0, "15.485"},
        KeepGoingCase{"StartAfterDamage", stream(2, 16, 4096), false, {3, 50}, 0, "15.485"}),
    test_fixtures::CaseName());
// clang-format on

}  // namespace
