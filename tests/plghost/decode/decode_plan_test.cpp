// plan_decode: where each output goes and in what form, the times and
// options each plan carries, and every refusal before any work, on real
// paths in a folder of the test's own.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_plan.h"
#include "exit_codes.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "sample_time.h"

namespace {

std::optional<TimeArgument> time_of(const char *text)
{
    if (!*text)
        return std::nullopt;
    TimeArgument time{text, ExactTime()};
    EXPECT_TRUE(parse_time(text, &time.time)) << text;
    return time;
}

// The test's folder, with an empty file at each of `files` and a folder at
// each of `folders` (relative to it).
std::string folder_with(const std::vector<std::string> &files, const std::vector<std::string> &folders)
{
    const std::string folder = plghost_run::test_folder();
    for (const std::string &made : folders)
        EXPECT_EQ(mkdir((folder + "/" + made).c_str(), 0755), 0) << made;
    for (const std::string &file : files)
        EXPECT_TRUE(test_fixtures::write_file(folder + "/" + file, {})) << file;
    return folder;
}

struct Placement {
    const char *name;
    std::vector<std::string> inputs;   // relative to the folder; "-": standard input
    std::vector<std::string> folders;  // made before the plan
    const char *output;                // -o, relative ("" none; "-" standard output)
    std::optional<OutputFormat> format;
    std::vector<std::string> outputs;  // relative, in input order
    OutputFormat planned;              // every output's format
    const char *output_folder;         // relative: the folder the plan creates, "" none
};

// clang-format off
const Placement kPlacements[] = {
    {"BesideTheInput", {"music/a.flac"}, {"music"}, "", {}, {"music/a.wav"}, OutputFormat::wav, ""},
    {"BesideEachInput", {"music/a.flac", "other/b.flac"}, {"music", "other"}, "", {},
     {"music/a.wav", "other/b.wav"}, OutputFormat::wav, ""},
    {"RawBesideTheInput", {"a.flac"}, {}, "", OutputFormat::raw, {"a.raw"}, OutputFormat::raw, ""},
    {"NoExtension", {"take"}, {}, "", {}, {"take.wav"}, OutputFormat::wav, ""},
    {"OnlyTheLastExtension", {"a.b.flac"}, {}, "", {}, {"a.b.wav"}, OutputFormat::wav, ""},
    {"IntoAnExistingFolder", {"a.flac"}, {"wav"}, "wav", {}, {"wav/a.wav"}, OutputFormat::wav, "wav"},
    {"IntoANewFolderEndingInSlash", {"a.flac"}, {}, "wav/", {}, {"wav/a.wav"}, OutputFormat::wav, "wav/"},
    {"SeveralIntoAFolder", {"a.flac", "b.flac"}, {"wav"}, "wav", {}, {"wav/a.wav", "wav/b.wav"},
     OutputFormat::wav, "wav"},
    {"SeveralIntoANewFolderEndingInSlash", {"a.flac", "b.flac"}, {}, "wav/", {}, {"wav/a.wav", "wav/b.wav"},
     OutputFormat::wav, "wav/"},
    {"FolderNamedLikeRaw", {"a.flac"}, {"d.raw"}, "d.raw", {}, {"d.raw/a.wav"}, OutputFormat::wav, "d.raw"},
    {"RawIntoAFolder", {"a.flac"}, {}, "raw/", OutputFormat::raw, {"raw/a.raw"}, OutputFormat::raw, "raw/"},
    {"NamedWav", {"a.flac"}, {}, "x.wav", {}, {"x.wav"}, OutputFormat::wav, ""},
    {"NamedRaw", {"a.flac"}, {}, "x.raw", {}, {"x.raw"}, OutputFormat::raw, ""},
    {"NamedPcmInCapitals", {"a.flac"}, {}, "x.PCM", {}, {"x.PCM"}, OutputFormat::raw, ""},
    {"OtherNamesAreWav", {"a.flac"}, {}, "x.out", {}, {"x.out"}, OutputFormat::wav, ""},
    {"FormatWinsOverRawName", {"a.flac"}, {}, "x.raw", OutputFormat::wav, {"x.raw"}, OutputFormat::wav, ""},
    {"FormatWinsOverWavName", {"a.flac"}, {}, "x.wav", OutputFormat::raw, {"x.wav"}, OutputFormat::raw, ""},
    {"ToStandardOutput", {"a.flac"}, {}, "-", {}, {"-"}, OutputFormat::wav, ""},
    {"StandardInputToANamedFile", {"-"}, {}, "x.pcm", {}, {"x.pcm"}, OutputFormat::raw, ""},
};
// clang-format on

std::string in(const std::string &folder, const std::string &path)
{
    return path == "-" || path.empty() ? path : folder + "/" + path;
}

TEST(PlanDecode, EachOutputWhereAndAsItsNameSays)
{
    for (const Placement &c : kPlacements) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        for (const std::string &input : c.inputs) {
            if (input != "-")
                files.push_back(input);
        }
        const std::string folder = folder_with(files, c.folders);
        DecodeOptions options;
        for (const std::string &input : c.inputs)
            options.files.push_back(in(folder, input));
        options.output = in(folder, c.output);
        options.format = c.format;
        const PlannedDecode planned = plan_decode(options, stdout);
        ASSERT_EQ(planned.exit_code, kExitSuccess);
        EXPECT_TRUE(planned.refusals.empty());
        EXPECT_EQ(planned.output_folder, in(folder, c.output_folder));
        ASSERT_EQ(planned.plans.size(), c.outputs.size());
        for (size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ(planned.plans[i].source.input, options.files[i]);
            EXPECT_EQ(planned.plans[i].output, in(folder, c.outputs[i]));
            EXPECT_EQ(planned.plans[i].format, c.planned) << c.outputs[i];
        }
    }
}

TEST(PlanDecode, EveryPlanCarriesTheOptions)
{
    const std::string folder = folder_with({"a.flac", "b.flac"}, {});
    DecodeOptions options;
    options.files = {folder + "/a.flac", folder + "/b.flac"};
    options.output = folder + "/out/";
    options.input_format = "flac_decore";
    options.start = time_of("1.5");
    options.until = time_of("0:02");
    options.overwrite = true;
    options.check_md5 = false;
    options.jobs = 2;
    const PlannedDecode planned = plan_decode(options, stdout);
    ASSERT_EQ(planned.exit_code, kExitSuccess);
    ASSERT_EQ(planned.plans.size(), 2u);
    EXPECT_EQ(planned.files_at_once, 2);
    for (const DecodePlan &plan : planned.plans) {
        EXPECT_EQ(plan.source.input_format, "flac_decore");
        ASSERT_TRUE(plan.source.start && plan.source.until);
        EXPECT_EQ(plan.source.start->text, "1.5");
        EXPECT_EQ(time_to_sample(plan.source.start->time, 10), 15u);
        EXPECT_EQ(plan.source.until->text, "0:02");
        EXPECT_EQ(plan.source.threads, 1) << "two files on two threads: one each";
        EXPECT_TRUE(plan.overwrite);
        EXPECT_FALSE(plan.check_md5);
    }
    // One file gets every thread, to cut into segments.
    options.files = {folder + "/a.flac"};
    options.jobs = 4;
    const PlannedDecode one = plan_decode(options, stdout);
    ASSERT_EQ(one.plans.size(), 1u);
    EXPECT_EQ(one.files_at_once, 1);
    EXPECT_EQ(one.plans[0].source.threads, 4);
}

struct RefusalCase {
    const char *name;
    std::vector<std::string> inputs;  // relative; "-": standard input; the files exist
    const char *output;               // relative, "" none
    const char *start, *until;        // "" none
    int exit_code;
    PlanRefusal::Kind kind;
    const char *option;  // relative where it is a path
};

using Kind = PlanRefusal::Kind;

// clang-format off
const RefusalCase kRefusals[] = {
    {"UntilBeforeStart", {"a.flac"}, "", "2", "1.5", kExitUsage, Kind::until_not_after_start, "1.5"},
    {"UntilAtStartInOtherWords", {"a.flac"}, "", "1:00", "6e1", kExitUsage, Kind::until_not_after_start, "6e1"},
    {"UntilZero", {"a.flac"}, "", "", "0:00.000", kExitUsage, Kind::until_not_after_start, "0:00.000"},
    {"StandardInputTwice", {"-", "-"}, "-", "", "", kExitUsage, Kind::standard_input_repeated, ""},
    {"StandardInputTwiceAmongFiles", {"a.flac", "-", "b.flac", "-"}, "out/", "", "", kExitUsage,
     Kind::standard_input_repeated, ""},
    {"SeveralToStandardOutput", {"a.flac", "b.flac"}, "-", "", "", kExitUsage,
     Kind::several_to_standard_output, ""},
    {"SeveralToDevStdout", {"a.flac", "b.flac"}, "/dev/stdout", "", "", kExitUsage,
     Kind::several_to_standard_output, ""},
    {"StandardInputWithOthers", {"a.flac", "-"}, "out/", "", "", kExitUsage, Kind::standard_input_with_others,
     ""},
    {"SeveralInputsIntoAFile", {"a.flac", "b.flac"}, "a.flac", "", "", kExitUsage, Kind::output_is_a_file,
     "a.flac"},
    // A name that does not exist is a file meant, as with flac's -o: never made a folder.
    {"SeveralInputsIntoANewName", {"a.flac", "b.flac"}, "out.wav", "", "", kExitUsage,
     Kind::output_not_a_folder, "out.wav"},
    {"SeveralInputsIntoANewNameWithoutExtension", {"a.flac", "b.flac"}, "wav", "", "", kExitUsage,
     Kind::output_not_a_folder, "wav"},
    {"StandardInputIntoAFolder", {"-"}, "wav/", "", "", kExitUsage, Kind::standard_input_into_folder, "wav/"},
    {"StandardInputWithoutOutput", {"-"}, "", "", "", kExitUsage, Kind::standard_input_needs_output, ""},
};
// clang-format on

// test refuses standard input named twice as decode does, naming its own
// help; its plans write nothing and check every file.
TEST(PlanTest, RefusesStandardInputTwiceAndPlansNoOutput)
{
    TestOptions options;
    options.files = {"a.flac", "-", "-"};
    const PlannedDecode refused = plan_test(options);
    EXPECT_EQ(refused.exit_code, kExitUsage);
    EXPECT_TRUE(refused.plans.empty());
    ASSERT_EQ(refused.refusals.size(), 1u);
    EXPECT_EQ(refused.refusals[0].kind, Kind::standard_input_repeated);
    EXPECT_EQ(refused.refusals[0].command, "test");

    options.files = {"a.flac", "-"};
    options.jobs = 1;
    const PlannedDecode planned = plan_test(options);
    EXPECT_EQ(planned.exit_code, kExitSuccess);
    ASSERT_EQ(planned.plans.size(), 2u);
    for (size_t i = 0; i < planned.plans.size(); ++i) {
        EXPECT_EQ(planned.plans[i].source.input, options.files[i]);
        EXPECT_FALSE(planned.plans[i].writes_output);
        EXPECT_TRUE(planned.plans[i].check_md5);
    }
}

TEST(PlanDecode, RefusesBeforeAnyWork)
{
    for (const RefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.name);
        const std::string folder = folder_with({"a.flac", "b.flac"}, {});
        DecodeOptions options;
        for (const std::string &input : c.inputs)
            options.files.push_back(in(folder, input));
        options.output = c.output[0] == '/' ? c.output : in(folder, c.output);
        options.start = time_of(c.start);
        options.until = time_of(c.until);
        const PlannedDecode planned = plan_decode(options, stdout);
        EXPECT_EQ(planned.exit_code, c.exit_code);
        EXPECT_TRUE(planned.plans.empty());
        ASSERT_EQ(planned.refusals.size(), 1u);
        EXPECT_EQ(planned.refusals[0].kind, c.kind);
        const bool path = c.kind == Kind::output_is_a_file || c.kind == Kind::output_not_a_folder ||
                          c.kind == Kind::standard_input_into_folder;
        EXPECT_EQ(planned.refusals[0].option, path ? in(folder, c.option) : c.option);
        if (c.kind == Kind::until_not_after_start) {
            EXPECT_EQ(planned.refusals[0].other, c.start);
        }
        EXPECT_EQ(plghost_run::folder_entries(folder), (std::vector<std::string>{"a.flac", "b.flac"}))
            << "nothing is made";
    }
}

// Every pair of inputs that would share an output is named, the first
// input of each pair as `input`.
TEST(PlanDecode, RefusesInputsThatShareAnOutputName)
{
    const std::string folder = folder_with({"a/x.flac", "b/x.flac", "c/x.wv", "a/y.flac"}, {"a", "b", "c"});
    DecodeOptions options;
    options.files = {folder + "/a/x.flac", folder + "/a/y.flac", folder + "/b/x.flac", folder + "/c/x.wv"};
    options.output = folder + "/out/";
    const PlannedDecode planned = plan_decode(options, stdout);
    EXPECT_EQ(planned.exit_code, kExitUsage);
    EXPECT_TRUE(planned.plans.empty());
    ASSERT_EQ(planned.refusals.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(planned.refusals[i].kind, Kind::same_output);
        EXPECT_EQ(planned.refusals[i].input, options.files[0]);
        EXPECT_EQ(planned.refusals[i].output, folder + "/out/x.wav");
    }
    EXPECT_EQ(planned.refusals[0].other, options.files[2]);
    EXPECT_EQ(planned.refusals[1].other, options.files[3]);
    // Beside their inputs the names differ.
    options.output.clear();
    EXPECT_EQ(plan_decode(options, stdout).exit_code, kExitSuccess);

    const struct {
        const char *name;
        std::vector<std::string> inputs;
        const char *output;  // relative, "" none
        const char *shared;  // the output both would be written to
    } cases[] = {
        {"SameBaseNameOtherExtension", {"a/x.flac", "a/x.fla"}, "", "a/x.wav"},
        {"SameFileTwice", {"a/x.flac", "a/x.flac"}, "out/", "out/x.wav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions twice;
        for (const std::string &input : c.inputs)
            twice.files.push_back(in(folder, input));
        twice.output = in(folder, c.output);
        const PlannedDecode refused = plan_decode(twice, stdout);
        EXPECT_EQ(refused.exit_code, kExitUsage);
        ASSERT_EQ(refused.refusals.size(), 1u);
        EXPECT_EQ(refused.refusals[0].kind, Kind::same_output);
        EXPECT_EQ(refused.refusals[0].input, twice.files[0]);
        EXPECT_EQ(refused.refusals[0].other, twice.files[1]);
        EXPECT_EQ(refused.refusals[0].output, in(folder, c.shared));
    }
}

// An output that is one of the inputs, under any name and -y or not, is a
// usage error, as every refusal made before any file is read.
TEST(PlanDecode, RefusesAnOutputThatIsAnInput)
{
    const std::string folder = folder_with({"a.flac", "b.flac", "song.wav", "song.raw", "x.flac"}, {"music"});
    ASSERT_EQ(symlink((folder + "/a.flac").c_str(), (folder + "/link.wav").c_str()), 0);
    ASSERT_EQ(link((folder + "/b.flac").c_str(), (folder + "/music/b.wav").c_str()), 0);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/music/b.flac", {}));
    const struct {
        const char *name;
        std::vector<std::string> inputs;
        const char *output;
        std::optional<OutputFormat> format;
        bool overwrite;
        const char *input, *refused_output;  // the refusal's
    } cases[] = {
        {"DefaultNameIsTheInput", {"song.wav"}, "", {}, false, "song.wav", "song.wav"},
        {"DefaultRawNameIsTheInput", {"song.raw"}, "", OutputFormat::raw, false, "song.raw", "song.raw"},
        {"TheSamePath", {"a.flac"}, "a.flac", {}, false, "a.flac", "a.flac"},
        {"EvenWithOverwrite", {"a.flac"}, "a.flac", {}, true, "a.flac", "a.flac"},
        {"OtherSpelling", {"a.flac"}, "./a.flac", {}, true, "a.flac", "./a.flac"},
        {"ThroughALink", {"a.flac"}, "link.wav", {}, true, "a.flac", "link.wav"},
        {"AHardLinkBesideItsInput", {"b.flac", "music/b.flac"}, "", {}, false, "b.flac", "music/b.wav"},
        {"OneOfSeveralInTheFolder", {"x.flac", "song.wav"}, ".", {}, true, "song.wav", "./song.wav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        for (const std::string &input : c.inputs)
            options.files.push_back(in(folder, input));
        options.output = in(folder, c.output);
        options.format = c.format;
        options.overwrite = c.overwrite;
        const PlannedDecode planned = plan_decode(options, stdout);
        EXPECT_EQ(planned.exit_code, kExitUsage);
        EXPECT_TRUE(planned.plans.empty());
        ASSERT_EQ(planned.refusals.size(), 1u);
        EXPECT_EQ(planned.refusals[0].kind, Kind::output_is_input);
        EXPECT_EQ(planned.refusals[0].input, in(folder, c.input));
        EXPECT_EQ(planned.refusals[0].output, in(folder, c.refused_output));
    }
}

// Standard output is the input when it is the input file opened for writing.
TEST(PlanDecode, RefusesStandardOutputThatIsTheInput)
{
    const std::string folder = folder_with({"a.flac", "b.flac"}, {});
    FILE *results = fopen((folder + "/a.flac").c_str(), "ab");
    ASSERT_NE(results, nullptr);
    DecodeOptions options;
    options.files = {folder + "/a.flac"};
    options.output = "-";
    const PlannedDecode planned = plan_decode(options, results);
    EXPECT_EQ(planned.exit_code, kExitUsage);
    ASSERT_EQ(planned.refusals.size(), 1u);
    EXPECT_EQ(planned.refusals[0].kind, Kind::output_is_input);
    EXPECT_EQ(planned.refusals[0].output, "-");
    options.files = {folder + "/b.flac"};
    EXPECT_EQ(plan_decode(options, results).exit_code, kExitSuccess);
    fclose(results);
}

}  // namespace
