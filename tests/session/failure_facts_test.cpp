// The facts a failed session reports: the system's true cause of an open or
// read failure (a missing file only when it is missing), read errors met
// while probing, in the header and in the packets, and streams that stop
// early told apart: cut (in a frame or between two) from damaged, and a
// frame unlike STREAMINFO from the first frame on.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "host_session.h"
#include "session_fixture.h"
#include "stopping_streams.h"

namespace {

using host_session::Call;
using host_session::ErrorKind;
using host_session::Session;
using host_session::Status;
using session_fixture::MemoryInput;
using test_fixtures::params_of;

// A stream whose header holds a 20,000-byte picture, so that a read error
// 8,000 bytes in falls inside the header, after the probe's first bytes.
std::vector<uint8_t> flac_with_large_header()
{
    test_fixtures::FixtureParams params = params_of(2, 16, 44100, 4096, 20000);
    test_fixtures::FixturePicture picture;
    picture.data.assign(20000, 0x5A);
    params.pictures.push_back(picture);
    return test_fixtures::make_flac(params);
}

struct ReadErrorCase {
    const char *name;
    std::vector<uint8_t> (*make)();
    int64_t error_from;  // the byte reads fail from; negative: the middle
    const char *format;  // -f; "" to probe
    ErrorKind kind;
    Call call;
};
using test_fixtures::operator<<;

std::vector<uint8_t> plain_flac()
{
    return test_fixtures::make_flac(params_of(2, 16, 44100, 4096, 40000));
}

const ReadErrorCase kReadErrors[] = {
    // The runtime takes a failed probe read for an unknown format.
    {"WhileProbing", plain_flac, 0, "", ErrorKind::read_error, Call::open},
    {"AtTheStartForced", plain_flac, 0, "flac_decore", ErrorKind::bad_header, Call::open},
    {"InTheHeader", flac_with_large_header, 8000, "", ErrorKind::bad_header, Call::open},
    {"InThePackets", plain_flac, -1, "", ErrorKind::read_error, Call::read},
};

class SessionReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(SessionReadError, NamesTheInputOutputError)
{
    const ReadErrorCase &c = GetParam();
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = c.make();
    file->read_error_from = c.error_from >= 0 ? c.error_from : static_cast<int64_t>(file->data.size() / 2);
    const MemoryInput input(file);
    Session session;
    Status status = session.open(input.url(), c.format);
    if (status.ok()) {
        status = session_fixture::read_to_end(session).status;
        EXPECT_GT(session.position(), 0u) << "the samples before the error were delivered";
    }
    EXPECT_EQ(status.kind, c.kind) << host_session::status_facts(status);
    EXPECT_EQ(status.call, c.call) << host_session::status_facts(status);
    EXPECT_EQ(status.system_error, EIO) << host_session::status_facts(status);
    if (c.kind == ErrorKind::bad_header) {
        EXPECT_EQ(status.format, "flac_decore") << "the format whose header reader failed";
    }
    if (c.error_from == 0) {
        const host_session::ProbeResult probe = host_session::probe(input.url());
        EXPECT_EQ(probe.status.kind, ErrorKind::read_error) << host_session::status_facts(probe.status);
        EXPECT_EQ(probe.status.system_error, EIO);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionReadError, testing::ValuesIn(kReadErrors), test_fixtures::CaseName());

// Runs `body` in a child process (whose limits and user it may change) and
// answers its exit code.
int in_child(const std::function<int()> &body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The errno the open and the probe of `path` report with `kind`, or 250 and
// more when either reports another kind or they disagree.
int cause_of(const std::string &path, ErrorKind kind)
{
    Session session;
    const Status opened = session.open(path);
    const Status probed = host_session::probe(path).status;
    if (opened.kind != kind)
        return 250;
    if (probed.kind != kind)
        return 251;
    if (opened.system_error != probed.system_error)
        return 252;
    return opened.system_error;
}

class SessionOpenCause : public testing::Test {
protected:
    void SetUp() override
    {
        session_fixture::register_plugin();
        char folder[] = "/tmp/session-causes-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        chmod(folder_.c_str(), 0755);
        file_ = folder_ + "/in.flac";
        ASSERT_TRUE(test_fixtures::write_file(file_, plain_flac()));
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0); }

    std::string folder_, file_;
};

TEST_F(SessionOpenCause, MissingFileAndFolder)
{
    EXPECT_EQ(cause_of(folder_ + "/missing.flac", ErrorKind::no_such_file), ENOENT);
    EXPECT_EQ(cause_of(folder_ + "/in.flac/inside", ErrorKind::cannot_open), ENOTDIR);
    EXPECT_EQ(cause_of(folder_, ErrorKind::cannot_open), EISDIR);
}

// Root reads every file, so as root the child takes another user's identity.
TEST_F(SessionOpenCause, PermissionDenied)
{
    ASSERT_EQ(chmod(file_.c_str(), 0), 0);
    const int cause = in_child([this] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 249;
        return cause_of(file_, ErrorKind::cannot_open);
    });
    EXPECT_EQ(cause, EACCES);
}

// No descriptor left: the file is there, and the cause says why it did not open.
TEST_F(SessionOpenCause, TooManyOpenFiles)
{
    const int cause = in_child([this] {
        const int lowest_free = open("/dev/null", O_RDONLY);
        if (lowest_free < 0)
            return 248;
        close(lowest_free);
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest_free);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 249;
        return cause_of(file_, ErrorKind::cannot_open);
    });
    EXPECT_EQ(cause, EMFILE);
}

struct EarlyStopCase {
    const char *name;
    std::vector<uint8_t> (*make)();
    ErrorKind kind;
};
// 20,480 samples in whole frames of 1,024, declaring 40,960.
std::vector<uint8_t> cut_at_a_frame_boundary()
{
    std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(2, 16, 44100, 1024, 20480));
    test_fixtures::set_total_samples(flac, 40960);
    return flac;
}

std::vector<uint8_t> damaged_in_the_middle()
{
    std::vector<uint8_t> flac = plain_flac();
    for (size_t i = flac.size() / 2; i < flac.size() / 2 + 8; ++i)
        flac[i] ^= 0xA5;
    return flac;
}

// Mono frames under a STREAMINFO that declares 5 channels.
std::vector<uint8_t> five_channels_declared()
{
    std::vector<uint8_t> flac = test_fixtures::make_flac(params_of(1, 16, 44100, 1024, 10000));
    test_fixtures::set_streaminfo_field(flac, test_fixtures::streaminfo::kChannelsLessOne, 4);
    return flac;
}

const EarlyStopCase kEarlyStops[] = {
    {"CutInAFrame", test_fixtures::make_cut_flac, ErrorKind::cut_short},
    {"CutAtAFrameBoundary", cut_at_a_frame_boundary, ErrorKind::cut_short},
    {"DamagedInTheMiddle", damaged_in_the_middle, ErrorKind::damaged_data},
    {"FirstFrameUnlikeStreaminfo", five_channels_declared, ErrorKind::format_change},
};

class SessionEarlyStop : public testing::TestWithParam<EarlyStopCase> {};

TEST_P(SessionEarlyStop, SaysWhyOnSeekableAndStreamedInputs)
{
    const EarlyStopCase &c = GetParam();
    const std::vector<uint8_t> flac = c.make();
    for (const bool streamed : {false, true}) {
        const MemoryInput input(flac, streamed);
        Session session;
        const Status opened = session.open(input.url());
        ASSERT_TRUE(opened.ok()) << host_session::status_facts(opened);
        const Status status = session_fixture::read_to_end(session).status;
        EXPECT_EQ(status.kind, c.kind)
            << (streamed ? "streamed: " : "") << host_session::status_facts(status);
        EXPECT_EQ(status.call, Call::read);
        EXPECT_EQ(status.format, "flac_decore");
        EXPECT_LT(session.position(), session.info().total_samples);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SessionEarlyStop, testing::ValuesIn(kEarlyStops),
                         test_fixtures::CaseName());

}  // namespace
