// OutputFile: a regular file is written under a temporary name beside it
// and renamed over it only on commit; a failed or discarded output leaves
// the old file as it was; devices and standard output are written in place;
// a file with other links is written whole in the temporary folder first and
// copied over itself.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "output_file.h"
#include "plghost_run.h"

namespace {

using plghost_run::folder_entries;

std::string text_of(const std::string &path)
{
    return plghost_run::as_text(test_fixtures::read_file(path));
}

bool write_text(const std::string &path, const std::string &text)
{
    return test_fixtures::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool put(OutputFile &output, const std::string &text)
{
    return fwrite(text.data(), 1, text.size(), output.file()) == text.size();
}

// The one name in `folder` beside `others` that is a temporary file of
// `target`'s: ".TARGET.part-" and six letters or digits.
std::string temporary_beside(const std::string &folder, const std::string &target)
{
    std::string found;
    for (const std::string &name : folder_entries(folder)) {
        const std::string prefix = "." + target + ".part-";
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) {
            EXPECT_EQ(found, "") << "one temporary file";
            found = name;
        }
    }
    return found;
}

TEST(OutputFile, WrittenBesideTheTargetAndRenamedOnCommit)
{
    const std::string folder = plghost_run::test_folder();
    OutputFile output(folder + "/out.wav", stdout);
    EXPECT_EQ(output.obstacle(false), OutputFile::Obstacle::none);
    ASSERT_TRUE(output.open()) << strerror(errno);
    EXPECT_FALSE(output.opened_in_place());
    EXPECT_TRUE(output.seekable());
    EXPECT_EQ(output.name(), folder + "/out.wav");
    ASSERT_TRUE(put(output, "new bytes"));
    const std::string temporary = temporary_beside(folder, "out.wav");
    ASSERT_NE(temporary, "");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{temporary}) << "no out.wav before the commit";
    ASSERT_TRUE(output.commit(false)) << strerror(errno);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(text_of(folder + "/out.wav"), "new bytes");
}

// A discarded output, and one destroyed without a commit, leave nothing, and
// an existing file as it was, -y or not.
TEST(OutputFile, OldFileKeptWhenNotCommitted)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(write_text(folder + "/old.wav", "old"));
    for (const bool discard : {true, false}) {
        SCOPED_TRACE(discard ? "discarded" : "destroyed");
        {
            OutputFile output(folder + "/old.wav", stdout);
            ASSERT_TRUE(output.open());
            ASSERT_TRUE(put(output, "half a new file"));
            EXPECT_NE(temporary_beside(folder, "old.wav"), "");
            if (discard)
                output.discard();
        }
        {
            OutputFile output(folder + "/new.wav", stdout);
            ASSERT_TRUE(output.open());
            ASSERT_TRUE(put(output, "half"));
            if (discard)
                output.discard();
        }
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"old.wav"});
        EXPECT_EQ(text_of(folder + "/old.wav"), "old");
    }
}

// -y: an existing file is an obstacle without it; with it the file is
// replaced whole, keeping its mode. Without it, a file that appeared while
// the output was written is not replaced either.
TEST(OutputFile, ReplacedOnlyWithOverwrite)
{
    const std::string folder = plghost_run::test_folder();
    const std::string target = folder + "/a.wav";
    ASSERT_TRUE(write_text(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(OutputFile(target, stdout).obstacle(false), OutputFile::Obstacle::exists);
    EXPECT_EQ(OutputFile(target, stdout).obstacle(true), OutputFile::Obstacle::none);
    EXPECT_EQ(OutputFile(folder, stdout).obstacle(true), OutputFile::Obstacle::folder);
    {
        OutputFile output(target, stdout);
        ASSERT_TRUE(output.open());
        ASSERT_TRUE(put(output, "new"));
        ASSERT_TRUE(output.commit(true)) << strerror(errno);
    }
    EXPECT_EQ(text_of(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    OutputFile late(folder + "/b.wav", stdout);
    ASSERT_TRUE(late.open());
    ASSERT_TRUE(put(late, "mine"));
    ASSERT_TRUE(write_text(folder + "/b.wav", "appeared"));
    EXPECT_FALSE(late.commit(false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(text_of(folder + "/b.wav"), "appeared");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Through a symbolic link the file it names is replaced, and the link stays.
TEST(OutputFile, ALinkKeepsPointingAtTheReplacedFile)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_EQ(mkdir((folder + "/store").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(folder + "/store/real.wav", "old"));
    ASSERT_EQ(symlink("store/real.wav", (folder + "/link.wav").c_str()), 0);
    OutputFile output(folder + "/link.wav", stdout);
    ASSERT_TRUE(output.open());
    ASSERT_TRUE(put(output, "new"));
    EXPECT_NE(temporary_beside(folder + "/store", "real.wav"), "") << "beside the file replaced";
    ASSERT_TRUE(output.commit(true));
    struct stat st;
    ASSERT_EQ(lstat((folder + "/link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(text_of(folder + "/store/real.wav"), "new");
    EXPECT_EQ(folder_entries(folder + "/store"), std::vector<std::string>{"real.wav"});
}

TEST(OutputFile, AFolderThatCannotTakeTheTemporaryIsNamed)
{
    const std::string folder = plghost_run::test_folder();
    OutputFile output(folder + "/missing/a.wav", stdout);
    EXPECT_FALSE(output.open());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(output.creation_folder(), folder + "/missing");
    EXPECT_FALSE(output.replacing());
    EXPECT_FALSE(output.is_open());
}

// TMPDIR pointed at a folder of the test's for the scope's length.
class TemporaryFolderSet {
public:
    explicit TemporaryFolderSet(const std::string &folder)
    {
        const char *old = getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSet()
    {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had_;
    std::string old_;
};

struct LinkedFile {
    std::string folder, target, other, staging;
};

// `folder`/old.wav holding `text`, mode 0640, with a second link other.wav,
// and an empty temporary folder tmp/.
LinkedFile linked_file(const std::string &folder, const std::string &text)
{
    LinkedFile files{folder, folder + "/old.wav", folder + "/other.wav", folder + "/tmp"};
    EXPECT_TRUE(write_text(files.target, text));
    EXPECT_EQ(chmod(files.target.c_str(), 0640), 0);
    EXPECT_EQ(link(files.target.c_str(), files.other.c_str()), 0);
    EXPECT_EQ(mkdir(files.staging.c_str(), 0755), 0);
    return files;
}

ino_t inode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file with another link is written whole in TMPDIR, never beside it, and
// copied over itself on commit: the other link sees the new bytes (a shorter
// file cut to its length), the inode and the mode stay, and nothing is left.
TEST(OutputFile, AFileWithOtherLinksIsCopiedOverInPlace)
{
    const LinkedFile files = linked_file(plghost_run::test_folder(), "old bytes, longer than the new ones");
    const TemporaryFolderSet tmpdir(files.staging);
    const ino_t inode = inode_of(files.target);
    OutputFile output(files.target, stdout);
    ASSERT_TRUE(output.open()) << strerror(errno);
    EXPECT_TRUE(output.replacing());
    EXPECT_EQ(output.replacement(), OutputFile::Replacement::in_place_for_links);
    EXPECT_EQ(output.links(), 2u);
    EXPECT_EQ(output.staging_folder(), files.staging);
    EXPECT_FALSE(output.opened_in_place()) << "nothing of the old file is touched before the commit";
    EXPECT_TRUE(output.seekable());
    ASSERT_TRUE(put(output, "new bytes"));
    EXPECT_EQ(temporary_beside(files.folder, "old.wav"), "");
    const std::vector<std::string> staged = folder_entries(files.staging);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].rfind("old.wav.part-", 0), 0u) << staged[0];
    struct stat st;
    ASSERT_EQ(stat((files.staging + "/" + staged[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the temporary folder is everyone's: readable by this user alone";
    EXPECT_EQ(text_of(files.other), "old bytes, longer than the new ones");

    ASSERT_TRUE(output.commit(true)) << strerror(errno);
    EXPECT_EQ(output.copy(), OutputFile::Copy::done);
    EXPECT_EQ(text_of(files.other), "new bytes");
    EXPECT_EQ(inode_of(files.target), inode);
    ASSERT_EQ(stat(files.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(folder_entries(files.staging), std::vector<std::string>{});
    EXPECT_EQ(folder_entries(files.folder), (std::vector<std::string>{"old.wav", "other.wav", "tmp"}));
}

// Before the copy starts nothing of the old file changes: an output
// discarded, one committed without -y onto a file that was there, and one
// whose temporary folder refuses it leave the old file and nothing else.
TEST(OutputFile, AnInPlaceReplacementThatDoesNotStartLeavesTheOldFile)
{
    const LinkedFile files = linked_file(plghost_run::test_folder(), "old");
    for (const char *how : {"discarded", "not overwriting", "no temporary folder"}) {
        SCOPED_TRACE(how);
        const std::string how_text = how;
        const TemporaryFolderSet tmpdir(how_text == "no temporary folder" ? files.folder + "/missing"
                                                                          : files.staging);
        OutputFile output(files.target, stdout);
        if (how_text == "no temporary folder") {
            EXPECT_FALSE(output.open());
            EXPECT_EQ(errno, ENOENT);
            EXPECT_TRUE(output.replacing());
            EXPECT_EQ(output.creation_folder(), files.folder + "/missing");
        } else {
            ASSERT_TRUE(output.open());
            ASSERT_TRUE(put(output, "new"));
            if (how_text == "discarded") {
                output.discard();
            } else {
                EXPECT_FALSE(output.commit(false));
                EXPECT_EQ(errno, EEXIST);
            }
            EXPECT_EQ(output.copy(), OutputFile::Copy::not_started);
        }
        EXPECT_EQ(text_of(files.other), "old");
        EXPECT_EQ(folder_entries(files.staging), std::vector<std::string>{});
        EXPECT_EQ(folder_entries(files.folder), (std::vector<std::string>{"old.wav", "other.wav", "tmp"}));
    }
}

// A copy that stops part way (here a file size limit the old file reaches
// before the new length; a full disk alike) leaves the old file damaged:
// the whole new file is kept in the temporary folder and named.
TEST(OutputFile, ACopyThatFailsPartWayKeepsTheWholeNewFile)
{
    const LinkedFile files = linked_file(plghost_run::test_folder(), "old");
    const TemporaryFolderSet tmpdir(files.staging);
    const std::string whole(3000, 'n');
    OutputFile output(files.target, stdout);
    ASSERT_TRUE(output.open());
    ASSERT_TRUE(put(output, whole));
    ASSERT_EQ(fflush(output.file()), 0);

    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1000;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool committed = output.commit(true);
    const int error = errno;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(committed);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(output.copy(), OutputFile::Copy::damaged);
    EXPECT_EQ(text_of(files.other), whole.substr(0, 1000)) << "damaged, as the words say";
    const std::vector<std::string> staged = folder_entries(files.staging);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(output.kept(), files.staging + "/" + staged[0]);
    EXPECT_EQ(text_of(output.kept()), whole);
}

// Standard output and devices are the output itself: no temporary file, and
// standard output stays open for the caller.
// What the sink plans for before the output exists (its writers at offsets,
// and the threads beside them) is what open() then finds.
TEST(OutputFile, WillSeekSaysWhatOpenFinds)
{
    const std::string folder = plghost_run::test_folder();
    const std::string existing = folder + "/old.raw";
    ASSERT_TRUE(write_text(existing, "old"));
    FILE *regular = tmpfile();
    ASSERT_NE(regular, nullptr);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    FILE *piped = fdopen(pipe_ends[1], "wb");
    ASSERT_NE(piped, nullptr);
    struct Case {
        const char *what;
        std::string path;
        FILE *standard_output;
        bool seeks;
    };
    const Case cases[] = {{"a new file", folder + "/new.raw", stdout, true},
                          {"a file replaced", existing, stdout, true},
                          {"a device", "/dev/null", stdout, false},
                          {"standard output on a regular file", "-", regular, true},
                          {"standard output on a pipe", "-", piped, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OutputFile output(c.path, c.standard_output);
        EXPECT_EQ(output.will_seek(), c.seeks);
        ASSERT_TRUE(output.open());
        EXPECT_EQ(output.seekable(), c.seeks);
        output.discard();
    }
    fclose(piped);
    close(pipe_ends[0]);
    fclose(regular);
}

TEST(OutputFile, StreamsAndDevicesWrittenInPlace)
{
    FILE *results = tmpfile();
    ASSERT_NE(results, nullptr);
    for (const char *name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        OutputFile output(name, results);
        EXPECT_EQ(output.name(), "standard output");
        EXPECT_EQ(output.obstacle(false), OutputFile::Obstacle::none);
        ASSERT_TRUE(output.open());
        EXPECT_EQ(output.file(), results);
        EXPECT_TRUE(output.opened_in_place());
        EXPECT_TRUE(output.seekable()) << "a regular file behind standard output can seek";
        ASSERT_TRUE(put(output, "x"));
        EXPECT_TRUE(output.commit(false));
    }
    EXPECT_EQ(ftell(results), 2) << "still open, both written";
    fclose(results);

    OutputFile device("/dev/null", stdout);
    EXPECT_EQ(device.obstacle(false), OutputFile::Obstacle::none);
    ASSERT_TRUE(device.open());
    EXPECT_TRUE(device.opened_in_place());
    EXPECT_FALSE(device.seekable());
    EXPECT_TRUE(device.commit(false));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is never replaced";
}

}  // namespace
