// The search past damage on its own: over scripted streams of frames, where
// a seek is clean exactly when the frame holding its target is undamaged,
// and through the real plug-in's seeks over damaged fixtures, which the
// search's premise rests on.
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "damage_recovery.h"
#include "flac_damage.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "shared_input.h"

namespace {

using Result = ProbeAnswer::Result;
using test_fixtures::FrameSpan;

// Frames of the given sizes, in turn, up to `total` samples.
std::vector<FrameSpan> frames_of(const std::vector<unsigned> &sizes, uint64_t total)
{
    std::vector<FrameSpan> frames;
    for (uint64_t at = 0, i = 0; at < total; ++i) {
        FrameSpan frame;
        frame.first_sample = at;
        frame.samples = std::min<uint64_t>(sizes[i % sizes.size()], total - at);
        frames.push_back(frame);
        at += frame.samples;
    }
    return frames;
}

struct ScriptCase {
    const char *name;
    std::vector<unsigned> sizes;  // one size: fixed blocks
    uint64_t total;
    size_t first_damaged, damaged_frames;  // a run of damaged frames
    std::set<size_t> also_damaged;         // others, after the run
    unsigned budget;
    bool gives_up;  // the budget runs out before the run's end
};
using test_fixtures::operator<<;

class ResumeOverScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(ResumeOverScript, ResumesAtTheFirstCleanFrameAfterTheDamage)
{
    const ScriptCase &c = GetParam();
    const std::vector<FrameSpan> frames = frames_of(c.sizes, c.total);
    std::set<size_t> damaged = c.also_damaged;
    for (size_t i = c.first_damaged; i < c.first_damaged + c.damaged_frames && i < frames.size(); ++i)
        damaged.insert(i);
    unsigned seeks = 0;
    const SeekProbe probe = [&](uint64_t sample) {
        ++seeks;
        EXPECT_LT(sample, c.total) << "a seek past the end";
        const auto holder = std::find_if(frames.begin(), frames.end(), [&](const FrameSpan &frame) {
            return sample >= frame.first_sample && sample < frame.first_sample + frame.samples;
        });
        ProbeAnswer answer;
        answer.result =
            damaged.count(static_cast<size_t>(holder - frames.begin())) ? Result::damaged : Result::clean;
        return answer;
    };
    const unsigned largest = *std::max_element(c.sizes.begin(), c.sizes.end());
    const unsigned smallest =
        c.sizes.size() == 1 ? largest : *std::min_element(c.sizes.begin(), c.sizes.end());
    ResumeSearch search = resume_search(frames[c.first_damaged].first_sample, c.total, smallest, largest);
    search.budget = c.budget;
    const Resume resume = find_resume(search, probe);

    ASSERT_TRUE(resume.failure.ok());
    EXPECT_EQ(resume.probes, seeks);
    EXPECT_LE(seeks, c.budget);
    // The first frame after the run that is not damaged, or the end; a
    // search that spent its budget first takes the rest for lost.
    const size_t after = c.first_damaged + c.damaged_frames;
    const uint64_t expected = after < frames.size() && !c.gives_up ? frames[after].first_sample : c.total;
    EXPECT_EQ(resume.sample, expected);
}

const std::vector<unsigned> kVariable{1152, 4097, 576, 2304, 17, 4608, 3001};

INSTANTIATE_TEST_SUITE_P(
    Streams, ResumeOverScript,
    testing::Values(
        ScriptCase{"OneFixedFrame", {4096}, 300000, 30, 1, {}, kResumeProbes, false},
        ScriptCase{"ThreeFixedFrames", {4096}, 300000, 30, 3, {}, kResumeProbes, false},
        ScriptCase{"FirstFixedFrame", {4096}, 300000, 0, 1, {}, kResumeProbes, false},
        ScriptCase{"LastFixedFrameShort", {4096}, 300000, 73, 1, {}, kResumeProbes, false},
        ScriptCase{"FixedToTheEnd", {4096}, 300000, 40, 100, {}, kResumeProbes, false},
        ScriptCase{"LongFixedRun", {1152}, 100000000, 1000, 20000, {}, kResumeProbes, false},
        ScriptCase{"LongRunThenMoreDamage", {4096}, 10000000, 10, 300, {400, 2000}, kResumeProbes, false},
        ScriptCase{"VariableShortFrame", kVariable, 300000, 2, 1, {}, kResumeProbes, false},
        ScriptCase{"VariableTinyFrame", kVariable, 300000, 11, 1, {}, kResumeProbes, false},
        ScriptCase{"VariableLargestFrame", kVariable, 300000, 12, 1, {}, kResumeProbes, false},
        ScriptCase{"VariableRun", kVariable, 300000, 20, 9, {}, kResumeProbes, false},
        ScriptCase{"VariableLastFrames", kVariable, 300000, 100, 1000, {}, kResumeProbes, false},
        ScriptCase{"BudgetOfThree", {4096}, 300000, 10, 30, {}, 3, true}),
    test_fixtures::CaseName());

TEST(FindResume, AProbeThatCannotRunEndsTheSearchWithItsFailure)
{
    ResumeSearch search = resume_search(8192, 300000, 4096, 4096);
    const Resume resume = find_resume(search, [](uint64_t) {
        ProbeAnswer answer;
        answer.result = Result::failed;
        answer.failure.kind = host_session::ErrorKind::out_of_memory;
        return answer;
    });
    EXPECT_EQ(resume.failure.kind, host_session::ErrorKind::out_of_memory);
    EXPECT_EQ(resume.probes, 1u);
}

// The plug-in's own seeks over damaged fixtures: a seek into a damaged frame
// finds it damaged, a seek to any other frame (the one right after the
// damage too) is clean, whatever frame the stream begins with and whether a
// seek table guides the search.
struct SeekCase {
    const char *name;
    test_fixtures::FixtureParams params;
    bool variable;
    std::set<size_t> damaged;
};

class SessionProbe : public testing::TestWithParam<SeekCase> {
protected:
    static void SetUpTestSuite()
    {
        static PluginLoader loader;
        static const bool loaded = (loader.load_folder(HOST_BIN_DIR), true);
        (void)loaded;
    }
};

TEST_P(SessionProbe, IsCleanExactlyOutsideTheDamagedFrames)
{
    const SeekCase &c = GetParam();
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(c.params);
    std::vector<uint8_t> flac = c.variable ? test_fixtures::encode_flac_variable(c.params, pcm, kVariable)
                                           : test_fixtures::encode_flac(c.params, pcm);
    const std::vector<FrameSpan> frames = test_fixtures::frame_spans(flac);
    for (size_t i : c.damaged)
        test_fixtures::flip_bit_in_frame(flac, frames.at(i));
    const std::string path = plghost_run::test_folder() + "/in.flac";
    ASSERT_TRUE(test_fixtures::write_file(path, flac));
    host_session::SharedInput input;
    ASSERT_TRUE(input.open(path).ok());
    host_session::Session first;
    ASSERT_TRUE(first.open(input, "").ok());
    const SeekProbe probe = session_probe(input, first.info().format_name, first.info(), UINT64_MAX);
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool damaged = c.damaged.count(i) > 0;
        const Result wanted = damaged ? Result::damaged : Result::clean;
        EXPECT_EQ(probe(frames[i].first_sample).result, wanted) << "frame " << i;
        if (frames[i].samples > 1) {
            EXPECT_EQ(probe(frames[i].first_sample + frames[i].samples / 2).result, wanted)
                << "inside frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SessionProbe,
    testing::Values(
        SeekCase{"Fixed", test_fixtures::params_of(2, 16, 8000, 1024, 40000), false, {0, 10, 11, 20, 39}},
        SeekCase{"SeekTable",
                 test_fixtures::with_seek_table(test_fixtures::params_of(2, 16, 8000, 1024, 40000), 4000),
                 false,
                 {8, 9, 30}},
        SeekCase{"Variable", test_fixtures::params_of(1, 16, 8000, 0, 40000), true, {0, 2, 5, 9}}),
    test_fixtures::CaseName());

}  // namespace
