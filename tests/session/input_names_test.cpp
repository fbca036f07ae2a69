// What a user's path opens: an input that can be read only once (a FIFO, a
// pipe, standard input) ends in bounded time with the verdict and the PCM of
// the same bytes in a regular file; and a name that looks like one of the
// runtime's or the session's URLs is a file of that name, never another
// input.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "flac_fixture.h"
#include "host_session.h"
#include "session_fixture.h"
#include "shared_input.h"

namespace {

using host_session::ErrorKind;
using host_session::Session;
using host_session::Status;
using test_fixtures::params_of;

// A folder of its own, the current one while the object lives: the names
// below are relative.
class InFolder {
public:
    InFolder()
    {
        char pattern[] = "/tmp/session_inputs_XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        EXPECT_NE(getcwd(previous_, sizeof previous_), nullptr);
        EXPECT_EQ(chdir(folder_.c_str()), 0);
    }
    ~InFolder()
    {
        EXPECT_EQ(chdir(previous_), 0);
        EXPECT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }

private:
    std::string folder_;
    char previous_[4096] = {};
};

std::vector<uint8_t> id3v2_tag(uint32_t size)
{
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (const int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    tag.resize(tag.size() + size, 0);
    return tag;
}

std::vector<uint8_t> behind_tag(uint32_t tag_size, const std::vector<uint8_t> &flac)
{
    std::vector<uint8_t> bytes = id3v2_tag(tag_size);
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    return bytes;
}

struct Verdict {
    ErrorKind kind = ErrorKind::other;
    std::vector<uint8_t> pcm;
};

Verdict open_and_read(const std::string &path)
{
    Verdict verdict;
    Session session;
    const Status opened = session.open(path);
    verdict.kind = opened.kind;
    if (opened.ok()) {
        const session_fixture::Drained drained = session_fixture::read_to_end(session);
        verdict.kind = drained.status.kind;
        verdict.pcm = drained.pcm;
    }
    return verdict;
}

enum class Through { fifo, pipe_by_name, standard_input };

// In a child process that an alarm ends: `bytes` fed by a thread through
// `through`, opened and read. 0 when that gives `expected`; 1 for another
// kind, 2 for other PCM, 3 when the child could not set up; 128 + the
// signal when it was ended.
int read_once_in_child(Through through, const std::vector<uint8_t> &bytes, const Verdict &expected)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        std::string path;
        int write_end = -1;
        if (through == Through::fifo) {
            path = "in.fifo";
            if (mkfifo(path.c_str(), 0600) != 0)
                _exit(3);
        } else {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(3);
            write_end = ends[1];
            if (through == Through::standard_input) {
                if (dup2(ends[0], 0) < 0)
                    _exit(3);
                close(ends[0]);
                path = "-";
            } else {
                path = "/dev/fd/" + std::to_string(ends[0]);
            }
        }
        std::thread writer([&] {
            const int fd = write_end >= 0 ? write_end : open(path.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<size_t>(wrote);
            }
            if (fd >= 0)
                close(fd);
        });
        const Verdict got = open_and_read(path);
        // Whatever was left unread: the writer must not wait for ever.
        if (through == Through::standard_input)
            close(0);
        else if (through == Through::pipe_by_name)
            close(atoi(path.c_str() + 8));
        writer.join();
        _exit(got.kind != expected.kind ? 1 : got.pcm != expected.pcm ? 2 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Streams no probe claims by their first bytes (behind an ID3v2 tag, or of
// 1,024 bytes or less), which only another open from the start reads, and
// streams none reads, whose probe goes through every round.
TEST(ReadOnceInput, EndsWithThePathsVerdict)
{
    av_register_all();
    session_fixture::register_plugin();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 30000));
    const std::vector<uint8_t> tiny = test_fixtures::make_flac(params_of(1, 8, 8000, 64, 100));
    ASSERT_LE(tiny.size(), 1024u);
    const std::vector<uint8_t> frames(flac.begin() + static_cast<long>(test_fixtures::frames_offset(flac)),
                                      flac.end());
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"BehindAnId3v2Tag", behind_tag(1000, flac), true},
        {"BehindAnId3v2TagOf1MiB", behind_tag(1 << 20, flac), true},
        {"Tiny", tiny, true},
        {"FramesOnly", frames, false},
        {"Empty", {}, false},
    };
    const InFolder folder;
    // No name here has an extension a probe would score.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_fixtures::write_file("in.bin", c.bytes));
        const Verdict by_path = open_and_read("in.bin");
        EXPECT_EQ(by_path.kind == ErrorKind::none, c.opens) << static_cast<int>(by_path.kind);
        for (const Through through : {Through::fifo, Through::pipe_by_name, Through::standard_input}) {
            SCOPED_TRACE(through == Through::fifo           ? "FIFO"
                         : through == Through::pipe_by_name ? "pipe"
                                                            : "stdin");
            EXPECT_EQ(read_once_in_child(through, c.bytes, by_path), 0)
                << "1: another kind, 2: other PCM, 128 + 14: it did not end";
            remove("in.fifo");
        }
    }
}

// Names of the runtime's and the session's own protocols, with and without
// a token; one taken from a SharedInput that is open names no file either.
std::vector<std::string> protocol_like_names(const std::string &live_url)
{
    return {"shared:1:x",
            "shared:0:x",
            "observed:0x1:x",
            "observed:" + std::string(32, '0') + ":x",
            "kept:" + std::string(32, 'a') + ":x",
            "pipe:x",
            "pipe:",
            "file:x",
            live_url};
}

TEST(UserNames, AreFilesWhateverTheirPrefix)
{
    av_register_all();
    session_fixture::register_plugin();
    const InFolder folder;
    ASSERT_TRUE(test_fixtures::write_file("other.flac",
                                          test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 5000))));
    host_session::SharedInput other;
    ASSERT_TRUE(other.open("other.flac").ok());
    Session beside;
    ASSERT_TRUE(beside.open(other, "").ok());
    for (const std::string &name : protocol_like_names(other.url())) {
        SCOPED_TRACE(name);
        // Absent: no such file, by the session and by the probe.
        Session session;
        EXPECT_EQ(session.open(name).kind, ErrorKind::no_such_file);
        EXPECT_EQ(host_session::probe(name).status.kind, ErrorKind::no_such_file);
        // Present: the file of that name, at a rate of its own.
        ASSERT_TRUE(
            test_fixtures::write_file(name, test_fixtures::make_flac(params_of(1, 16, 8000, 256, 900))));
        const Status opened = session.open(name);
        ASSERT_TRUE(opened.ok()) << host_session::status_facts(opened);
        EXPECT_EQ(session.info().sample_rate, 8000);
        EXPECT_EQ(session.info().total_samples, 900u);
        EXPECT_EQ(host_session::probe(name).winner, "flac_decore");
        host_session::SharedInput shared;
        ASSERT_TRUE(shared.open(name).ok());
        ASSERT_TRUE(session.open(shared, "").ok());
        EXPECT_EQ(session.info().sample_rate, 8000);
        session.close();
        remove(name.c_str());
    }
}

// The session's URLs open only what they were handed out for, and only
// while it lasts.
TEST(UserNames, InternalUrlsOpenOnlyWhatTheyWereHandedOutFor)
{
    av_register_all();
    session_fixture::register_plugin();
    const InFolder folder;
    ASSERT_TRUE(
        test_fixtures::write_file("in.flac", test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 5000))));
    std::string stale;
    {
        host_session::SharedInput input;
        ASSERT_TRUE(input.open("in.flac").ok());
        stale = input.url();
        Session session;
        EXPECT_TRUE(session.open(host_session::RuntimeUrl{stale}).ok());
        host_session::SharedInput again;
        ASSERT_TRUE(again.open("in.flac").ok());
        EXPECT_NE(again.url(), stale) << "a token of its own";
    }
    std::string forged = stale;
    forged[7] = forged[7] == '0' ? '1' : '0';
    for (const std::string &url :
         {stale, forged, std::string("shared:1:in.flac"), std::string("shared:0:in.flac")}) {
        SCOPED_TRACE(url);
        Session session;
        EXPECT_FALSE(session.open(host_session::RuntimeUrl{url}).ok());
        EXPECT_FALSE(session.is_open());
    }
}

}  // namespace
