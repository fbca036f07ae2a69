// OutputFile: a regular file is written under a temporary name beside it
// and renamed over it only on commit; a failed or discarded output leaves
// the old file as it was; devices and standard output are written in place.
#include <errno.h>
#include <stdio.h>
#include <string.h>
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

// Standard output and devices are the output itself: no temporary file, and
// standard output stays open for the caller.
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
