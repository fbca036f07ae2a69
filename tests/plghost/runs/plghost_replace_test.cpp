// Outputs replaced only when their decode succeeded: a failing decode (the
// data stops, or the audio does not match its MD5 signature), new
// or over an existing file with -y, alone, in a batch or cut into segments,
// leaves the old file byte for byte and no temporary file, and says what
// one thread says; a refused --start creates nothing.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "failure_words.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "stopping_streams.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;

// 300,000 stereo samples (cut into segments at -j 4) with 64 bytes flipped
// at `at` of the frames' bytes.
std::vector<uint8_t> damaged_at(double at)
{
    FixtureParams params;
    params.samples = 300000;
    std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const size_t frames = test_fixtures::frames_offset(flac);
    const size_t from = frames + static_cast<size_t>((flac.size() - frames) * at);
    for (size_t i = from; i < from + 64 && i < flac.size(); ++i)
        flac[i] ^= 0x5A;
    return flac;
}

std::vector<uint8_t> damaged_early()
{
    return damaged_at(0.1);
}
std::vector<uint8_t> damaged_mid()
{
    return damaged_at(0.5);
}
std::vector<uint8_t> damaged_late()
{
    return damaged_at(0.9);
}

std::vector<test_fixtures::StoppingStream> failing_streams()
{
    std::vector<test_fixtures::StoppingStream> streams = {
        {"DamagedEarly", damaged_early},
        {"DamagedMidFile", damaged_mid},
        {"DamagedLate", damaged_late},
        // Decodes cleanly to its end: only the MD5 signature fails it.
        {"CutWithoutTotal", test_fixtures::make_cut_flac_without_total}};
    streams.insert(streams.end(), test_fixtures::kStoppingStreams.begin(),
                   test_fixtures::kStoppingStreams.end());
    return streams;
}

enum class Mode { new_output, overwrite, batch, segmented };

struct ReplaceCase {
    const char *name;
    Mode mode;
};

using test_fixtures::operator<<;

class PlghostFailedDecode
    : public testing::TestWithParam<std::tuple<test_fixtures::StoppingStream, ReplaceCase>> {};

TEST_P(PlghostFailedDecode, KeepsTheOldOutputAndLeavesNoTemporaryFile)
{
    const test_fixtures::StoppingStream &stream = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam()).mode;
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", stream.make()));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/good.flac", test_fixtures::make_flac(FixtureParams())));
    const std::vector<uint8_t> precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};

    // What one thread says about the file.
    const plghost_run::Result reference = plghost_run::run(folder, "decode -j 1 -o /dev/null in.flac");
    ASSERT_EQ(reference.exit_code, 1) << reference.err;
    ASSERT_EQ(plghost_run::lines(reference.err).size(), 1u) << reference.err;

    for (const char *format : {"wav", "raw"}) {
        SCOPED_TRACE(format);
        const std::string out = std::string("in.") + format;
        std::vector<std::string> before = plghost_run::folder_entries(folder);
        std::string args = std::string("decode --format ") + format;
        switch (mode) {
        case Mode::new_output: args += " -j 1 in.flac"; break;
        case Mode::overwrite: args += " -j 1 -y in.flac"; break;
        case Mode::segmented: args += " -j 4 -y in.flac"; break;
        case Mode::batch: args += " -j 2 -y -o . good.flac in.flac"; break;
        }
        if (mode != Mode::new_output) {
            ASSERT_TRUE(test_fixtures::write_file(folder + "/" + out, precious));
            before.push_back(out);
        }
        if (mode == Mode::batch)
            before.push_back(std::string("good.") + format);
        std::sort(before.begin(), before.end());
        before.erase(std::unique(before.begin(), before.end()), before.end());

        const plghost_run::Result result = plghost_run::run(folder, args);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(plghost_run::lines(result.err).front(), plghost_run::lines(reference.err).front());
        if (mode == Mode::new_output) {
            EXPECT_FALSE(plghost_run::file_exists(folder + "/" + out));
        } else {
            EXPECT_TRUE(test_fixtures::read_file(folder + "/" + out) == precious) << "the old output changed";
        }
        EXPECT_EQ(plghost_run::folder_entries(folder), before) << "only the outputs that succeeded are new";
        remove((folder + "/" + out).c_str());
        remove((folder + "/good." + format).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PlghostFailedDecode,
                         testing::Combine(testing::ValuesIn(failing_streams()),
                                          testing::Values(ReplaceCase{"NewOutput", Mode::new_output},
                                                          ReplaceCase{"Overwrite", Mode::overwrite},
                                                          ReplaceCase{"Batch", Mode::batch},
                                                          ReplaceCase{"Segmented", Mode::segmented})),
                         [](const testing::TestParamInfo<PlghostFailedDecode::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A successful -y replaces the old file whole, with the old file's
// permissions (and, as root, its owner and group), and leaves nothing else.
TEST(PlghostReplace, SuccessReplacesTheOldFileWhole)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params;
    params.samples = 300000;
    const test_fixtures::EncodedFixture fixture(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", fixture.flac));
    for (const char *jobs : {"1", "4"}) {
        ASSERT_TRUE(test_fixtures::write_file(folder + "/in.raw", std::vector<uint8_t>(5000000, 'x')));
        ASSERT_EQ(chmod((folder + "/in.raw").c_str(), 0640), 0);
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown((folder + "/in.raw").c_str(), 4321, 8765), 0);
        }
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode --format raw -y -j ") + jobs + " in.flac");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(test_fixtures::read_file(folder + "/in.raw") == fixture.expected) << jobs;
        EXPECT_EQ(plghost_run::folder_entries(folder), (std::vector<std::string>{"in.flac", "in.raw"}));
        struct stat st;
        ASSERT_EQ(stat((folder + "/in.raw").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << jobs;
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u) << jobs;
            EXPECT_EQ(st.st_gid, 8765u) << jobs;
        }
    }
}

// The file made is a temporary one in the output's folder, renamed over the
// output when whole: a folder that refuses it is named, with the reason in
// the words the other causes use, when the output cannot be written over in
// place either.
TEST(PlghostReplace, AFolderThatRefusesTheTemporaryFileIsNamed)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::make_flac(FixtureParams())));
    ASSERT_EQ(mkdir((folder + "/locked").c_str(), 0755), 0);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/locked/old.wav", std::vector<uint8_t>(100, 'x')));
    ASSERT_EQ(chmod((folder + "/locked/old.wav").c_str(), 0444), 0);
    ASSERT_EQ(chmod((folder + "/locked").c_str(), 0555), 0);
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const struct {
        const char *args;
        const char *line;
    } cases[] = {
        {"decode -y -o locked/old.wav in.flac",
         "plghost: locked/old.wav: cannot replace it: the file that replaces it when whole cannot be created "
         "in the folder locked: permission denied\n"},
        {"decode -o locked/new.wav in.flac",
         "plghost: locked/new.wav: cannot create a file in the folder locked: permission denied\n"},
    };
    for (const auto &c : cases) {
        const plghost_run::Result result = plghost_run::run(folder, c.args, "", as_user);
        EXPECT_EQ(result.exit_code, 1) << c.args;
        EXPECT_EQ(result.err, c.line) << c.args;
    }
    EXPECT_TRUE(test_fixtures::read_file(folder + "/locked/old.wav") == std::vector<uint8_t>(100, 'x'));
    ASSERT_EQ(chmod((folder + "/locked").c_str(), 0755), 0);
}

enum class InPlaceCause { links, locked_folder };

struct InPlaceCase {
    const char *name;
    InPlaceCause cause;
};

class PlghostReplaceInPlace : public testing::TestWithParam<InPlaceCase> {};

// Where a rename cannot serve, an old file with a second hard link or in a
// folder that refuses new files (the file itself writable) is written over
// in place: the other link sees the new audio, the inode, mode and owner
// stay, the run says which way it took, and nothing is left in TMPDIR; a
// decode that fails first leaves the old file as it was. One thread and
// segments written at their offsets alike.
TEST_P(PlghostReplaceInPlace, KeepsTheLinksModeAndOwner)
{
    const InPlaceCause cause = GetParam().cause;
    const std::string folder = plghost_run::test_folder();
    FixtureParams params;
    params.samples = 300000;
    const test_fixtures::EncodedFixture fixture(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", fixture.flac));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/bad.flac", damaged_mid()));
    ASSERT_EQ(mkdir((folder + "/out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/tmp").c_str(), 0777), 0);
    ASSERT_EQ(chmod((folder + "/tmp").c_str(), 0777), 0);
    const std::string old_path = folder + "/out/old.raw";
    const std::vector<uint8_t> old(5000000, 'x');
    ASSERT_TRUE(test_fixtures::write_file(old_path, old));
    // The run's user writes the file, not the folder: as root, a user of
    // its own, since root writes any folder.
    std::string prefix = "TMPDIR=" + quote(folder + "/tmp") + " ";
    std::string note;
    if (cause == InPlaceCause::links) {
        ASSERT_EQ(chmod(old_path.c_str(), 0640), 0);
        ASSERT_EQ(link(old_path.c_str(), (folder + "/out/link.raw").c_str()), 0);
        note = "plghost: out/old.raw: replaced in place, since it has 2 links, which a new file would part: "
               "made "
               "whole in " +
               folder + "/tmp first, then copied over it\n";
    } else {
        ASSERT_EQ(chmod(old_path.c_str(), 0666), 0);
        ASSERT_EQ(chmod((folder + "/out").c_str(), 0555), 0);
        if (geteuid() == 0)
            prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        note = "plghost: out/old.raw: replaced in place, since its folder out does not let a new file "
               "replace it: "
               "made whole in " +
               folder + "/tmp first, then copied over it\n";
    }
    struct stat before;
    ASSERT_EQ(stat(old_path.c_str(), &before), 0);
    const std::vector<std::string> entries = plghost_run::folder_entries(folder + "/out");

    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string options = std::string("decode --format raw -y -j ") + jobs + " -o out/old.raw ";
        plghost_run::Result result = plghost_run::run(folder, options + "bad.flac", "", prefix);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_TRUE(test_fixtures::read_file(old_path) == old) << "a failed decode leaves the old file";
        EXPECT_EQ(plghost_run::folder_entries(folder + "/tmp"), std::vector<std::string>{});
        // A file size limit below the output's fails the whole copy where
        // it is written first, in the temporary folder.
        result = plghost_run::run(folder, options + "in.flac", "", "trap '' XFSZ; ulimit -f 1000; " + prefix);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.err, "plghost: out/old.raw: cannot write its new copy in the temporary folder " +
                                  folder +
                                  "/tmp, where it is made whole before it is copied over the old file: " +
                                  system_words(EFBIG) + "\n");
        EXPECT_TRUE(test_fixtures::read_file(old_path) == old);
        EXPECT_EQ(plghost_run::folder_entries(folder + "/tmp"), std::vector<std::string>{});

        result = plghost_run::run(folder, options + "in.flac", "", prefix);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, note);
        EXPECT_TRUE(test_fixtures::read_file(old_path) == fixture.expected);
        if (cause == InPlaceCause::links) {
            EXPECT_TRUE(test_fixtures::read_file(folder + "/out/link.raw") == fixture.expected);
        }
        struct stat after;
        ASSERT_EQ(stat(old_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(plghost_run::folder_entries(folder + "/out"), entries);
        EXPECT_EQ(plghost_run::folder_entries(folder + "/tmp"), std::vector<std::string>{});
        ASSERT_TRUE(test_fixtures::write_file(old_path, old));
    }
    ASSERT_EQ(chmod((folder + "/out").c_str(), 0755), 0);
}

INSTANTIATE_TEST_SUITE_P(Causes, PlghostReplaceInPlace,
                         testing::Values(InPlaceCase{"HardLinks", InPlaceCause::links},
                                         InPlaceCase{"FolderNotWritable", InPlaceCause::locked_folder}),
                         [](const testing::TestParamInfo<InPlaceCase> &info) { return info.param.name; });

// Over an existing file the new one reaches the disk before the rename and
// the folder's entry after it, so a crash leaves one of the two whole; a
// new file, with nothing to lose, is not synced. Seen through strace, which
// qemu-user's guests cannot run under.
TEST(PlghostReplace, AReplacementIsSyncedAroundTheRename)
{
    if (getenv("QEMU_LD_PREFIX"))
        GTEST_SKIP() << "under qemu-user, strace traces the emulator";
    const std::string folder = plghost_run::test_folder();
    if (system("strace -f -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing or cannot trace here";
    FixtureParams params;
    params.samples = 300000;
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::make_flac(params)));
    const std::string trace = folder + "/trace";
    // LeakSanitizer cannot run under a tracer; the leak check belongs to
    // the other runs.
    const std::string strace =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -y -qq -o " + quote(trace) +
        " -e trace=fsync,fdatasync,rename,renameat,renameat2 ";
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        remove((folder + "/in.raw").c_str());
        const std::string args = std::string("decode --format raw -y -j ") + jobs + " in.flac";
        plghost_run::Result result = plghost_run::run(folder, args, "", strace);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::vector<std::string> calls =
            plghost_run::lines(plghost_run::as_text(test_fixtures::read_file(trace)));
        const auto is_sync = [](const std::string &line) {
            return line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
        };
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_sync), 0)
            << "a new file\n"
            << plghost_run::as_text(test_fixtures::read_file(trace));

        result = plghost_run::run(folder, args, "", strace);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::string text = plghost_run::as_text(test_fixtures::read_file(trace));
        calls = plghost_run::lines(text);
        const auto renamed = std::find_if(calls.begin(), calls.end(), [](const std::string &line) {
            return line.find("rename") != std::string::npos &&
                   line.find(".in.raw.part-") != std::string::npos && line.find("= 0") != std::string::npos;
        });
        ASSERT_NE(renamed, calls.end()) << text;
        // strace -y names each descriptor's file: the temporary one before,
        // the folder after.
        EXPECT_TRUE(std::any_of(calls.begin(), renamed, [&](const std::string &line) {
            return is_sync(line) && line.find("/.in.raw.part-") != std::string::npos;
        })) << text;
        EXPECT_TRUE(std::any_of(renamed, calls.end(), [&](const std::string &line) {
            return is_sync(line) && line.find("<" + folder + ">") != std::string::npos;
        })) << text;
    }
}

// An output folder this run created is removed when no output went into it;
// one that was there stays.
TEST(PlghostReplace, AFolderCreatedAndLeftEmptyIsRemoved)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/a.flac", test_fixtures::make_cut_flac()));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/b.flac", test_fixtures::make_cut_flac()));
    plghost_run::Result result = plghost_run::run(folder, "decode -o new/deeper/ a.flac b.flac");
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_FALSE(plghost_run::file_exists(folder + "/new")) << "made by this run, and left empty";
    mkdir((folder + "/kept").c_str(), 0755);
    result = plghost_run::run(folder, "decode -o kept a.flac b.flac");
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(plghost_run::file_exists(folder + "/kept"));
}

// Text the exact parser refuses (every form: command_line_test) is a usage
// error before any work starts.
TEST(PlghostStart, TextTheParserRefusesIsAUsageError)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::make_flac(FixtureParams())));
    const plghost_run::Result result = plghost_run::run(folder, "decode -o out.wav --start 0x10 in.flac");
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{"in.flac"});
}

}  // namespace
