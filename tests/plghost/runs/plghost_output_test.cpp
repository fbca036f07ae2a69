// End-to-end runs of plghost decode around its output: an input is never
// overwritten, an existing file only with -y, devices and FIFOs are written
// and never removed, /dev/stdout gets exactly the PCM, and an interrupted run
// leaves no temporary file and every old output as it was.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"
#include "stopping_streams.h"

extern char **environ;

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;

FixtureParams small_params()
{
    FixtureParams params;
    params.samples = 9000;
    params.blocksize = 1024;
    return params;
}

struct SameFileCase {
    const char *name;
    const char *input;  // written with a FLAC stream
    const char *link;   // "" or a name made to point at the input
    bool hard_link;
    const char *args;  // %s: the input
};
using test_fixtures::operator<<;

// Every spelling, link and -y of an output that is the input is
// decode_plan_test's; this run shows the refusal costs the input nothing.
class PlghostSameFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(PlghostSameFile, IsRefusedBeforeAnyWorkAndTheInputIsKept)
{
    const SameFileCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(small_params());
    ASSERT_TRUE(test_fixtures::write_file(folder + "/" + c.input, flac));
    if (*c.link) {
        const std::string target = folder + "/" + c.input, link = folder + "/" + c.link;
        ASSERT_EQ(c.hard_link ? ::link(target.c_str(), link.c_str()) : symlink(target.c_str(), link.c_str()),
                  0);
    }
    std::string args = c.args;
    args.replace(args.find("%s"), 2, quote(c.input));
    const plghost_run::Result result = plghost_run::run(folder, args);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    const std::vector<std::string> lines = plghost_run::lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find(": is the input file "), std::string::npos) << lines[0];
    EXPECT_TRUE(test_fixtures::read_file(folder + "/" + c.input) == flac) << "the input is untouched";
}

INSTANTIATE_TEST_SUITE_P(Paths, PlghostSameFile,
                         testing::Values(SameFileCase{"DefaultNameIsTheInput", "song.wav", "", false,
                                                      "decode %s"}),
                         test_fixtures::CaseName());

TEST(PlghostOutput, AnExistingFileIsReplacedOnlyWithOverwrite)
{
    const std::string folder = plghost_run::test_folder();
    const FixtureParams params = small_params();
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
    ASSERT_TRUE(test_fixtures::write_file(folder + "/out.raw", old_bytes));

    for (const char *option : {"", "--overwrite ", "-y "}) {
        const bool overwrite = *option != '\0';
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("decode --format raw ") + option + "-o out.raw in.flac");
        const std::vector<uint8_t> now = test_fixtures::read_file(folder + "/out.raw");
        if (!overwrite) {
            EXPECT_EQ(result.exit_code, 1);
            ASSERT_EQ(plghost_run::lines(result.err).size(), 1u) << result.err;
            EXPECT_EQ(result.err, "plghost: out.raw: already exists (-y or --overwrite replaces it)\n");
            EXPECT_TRUE(now == old_bytes);
        } else {
            EXPECT_EQ(result.exit_code, 0) << option << result.err;
            EXPECT_TRUE(now == test_fixtures::expected_pcm_bytes(pcm, 16)) << option;
        }
    }
}

// The output that cannot be removed: a character device and a FIFO, written
// without -y, kept after a failure as after a success.
TEST(PlghostOutput, DevicesAndFifosAreWrittenAndNeverRemoved)
{
    const std::string folder = plghost_run::test_folder();
    const FixtureParams params = small_params();
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/cut.flac", test_fixtures::make_cut_flac()));
    const std::string fifo = folder + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    for (const char *input : {"in.flac", "cut.flac"}) {
        const bool fails = std::string(input) == "cut.flac";
        plghost_run::Result result = plghost_run::run(folder, std::string("decode -o /dev/null ") + input);
        EXPECT_EQ(result.exit_code, fails ? 1 : 0) << input << result.err;
        struct stat st;
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));

        // A reader drains the FIFO into a file while plghost writes it.
        remove((folder + "/drained").c_str());
        const std::string command =
            "cd " + quote(folder) + " && { timeout 60 cat out.fifo > drained & } && " +
            quote(std::string(HOST_BIN_DIR) + "/plghost") + " decode --format raw -o out.fifo " + input +
            " 2> /dev/null; status=$?; wait; exit $status";
        const int status = system(("bash -c " + quote(command)).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), fails ? 1 : 0) << input;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0) << input;
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (!fails) {
            EXPECT_TRUE(test_fixtures::read_file(folder + "/drained") ==
                        test_fixtures::expected_pcm_bytes(pcm, 16));
        }
    }
}

// `> a 2> b`: the PCM in a, nothing else in a, and nothing in b on success;
// the plug-in's own lines (shown with -v) go to b, never into the PCM.
TEST(PlghostOutput, DevStdoutGetsExactlyThePcm)
{
    const std::string folder = plghost_run::test_folder();
    const FixtureParams params = small_params();
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params);
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::encode_flac(params, pcm)));
    std::vector<uint8_t> damaged = test_fixtures::encode_flac(params, pcm);
    for (size_t at = damaged.size() / 2; at < damaged.size() / 2 + 64; ++at)
        damaged[at] ^= 0x5A;
    ASSERT_TRUE(test_fixtures::write_file(folder + "/damaged.flac", damaged));

    for (const char *verbose : {"", "-v "}) {
        const plghost_run::Result result =
            plghost_run::run(folder, std::string(verbose) + "decode --format raw -o /dev/stdout in.flac");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(result.out == plghost_run::as_text(test_fixtures::expected_pcm_bytes(pcm, 16)))
            << verbose;
        EXPECT_EQ(result.err, "") << verbose;
    }
    const plghost_run::Result result =
        plghost_run::run(folder, "-v decode --format raw -o /dev/stdout damaged.flac");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << "no diagnostic among the PCM";
    EXPECT_EQ(plghost_run::lines(result.err).back().rfind("plghost: damaged.flac: ", 0), 0u) << result.err;
}

// Runs plghost in `folder` reading the FIFO "in.fifo", stdout and stderr to
// /dev/null; its pid.
pid_t spawn_plghost(const std::string &folder, const std::vector<std::string> &args)
{
    std::vector<std::string> argv_text = {std::string(HOST_BIN_DIR) + "/plghost"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argv_text)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (without a deadline on the outcome: the loop only bounds a hang)
// until a temporary file for `name` in `folder` holds at least `size` bytes.
bool temporary_grows_to(const std::string &folder, const std::string &name, off_t size)
{
    for (int i = 0; i < 3000; ++i) {
        for (const std::string &entry : plghost_run::folder_entries(folder)) {
            struct stat st;
            if (entry.rfind("." + name + ".part-", 0) == 0 &&
                stat((folder + "/" + entry).c_str(), &st) == 0 && st.st_size >= size)
                return true;
        }
        usleep(10000);
    }
    return false;
}

struct InterruptCase {
    const char *name;
    int signal_number;
    bool existed;  // out.raw was there before the run (and -y given)
};
class PlghostInterrupt : public testing::TestWithParam<InterruptCase> {};

// The input is a FIFO fed half a stream and held open, so plghost is caught
// mid-decode with its temporary output partly written: it is removed, and an
// old output stays as it was.
TEST_P(PlghostInterrupt, LeavesNoTemporaryFileAndTheOldOutputAsItWas)
{
    const InterruptCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 200000;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const std::string fifo = folder + "/in.fifo", output = folder + "/out.raw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    if (c.existed) {
        ASSERT_TRUE(test_fixtures::write_file(output, {'o', 'l', 'd'}));
    }

    std::vector<std::string> args = {"decode", "-f", "flac_decore", "--format", "raw", "-o", "out.raw"};
    if (c.existed) {
        args.push_back("-y");
    }
    args.push_back("in.fifo");
    // No core file from the signals that write one by default.
    struct rlimit core;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    const struct rlimit no_core = {0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    const pid_t pid = spawn_plghost(folder, args);
    setrlimit(RLIMIT_CORE, &core);
    ASSERT_GT(pid, 0);
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const size_t half = flac.size() / 2;
    EXPECT_EQ(write(feed, flac.data(), half), static_cast<ssize_t>(half));
    const bool writing = temporary_grows_to(folder, "out.raw", 4096);
    kill(pid, c.signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(feed);
    ASSERT_TRUE(writing) << "plghost never wrote its output";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "status " << status;
    const std::vector<std::string> expected =
        c.existed ? std::vector<std::string>{"in.fifo", "out.raw"} : std::vector<std::string>{"in.fifo"};
    EXPECT_EQ(plghost_run::folder_entries(folder), expected);
    if (c.existed) {
        EXPECT_TRUE(test_fixtures::read_file(output) == std::vector<uint8_t>({'o', 'l', 'd'}));
    }
}

struct BatchInterruptCase {
    const char *name;
    int signal_number;
    bool existed;  // every output was there before the run (and -y given)
};

class PlghostBatchInterrupt : public testing::TestWithParam<BatchInterruptCase> {};

// A fast batch (many short files on many threads) interrupted at several
// moments: each output is either the old file as it was or the whole new
// one, no temporary file and no partial output remain, and the run dies of
// the signal.
TEST_P(PlghostBatchInterrupt, EveryOutputIsOldOrWholeAndNothingElseRemains)
{
    const BatchInterruptCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 22050;
    const test_fixtures::EncodedFixture fixture(params);
    const int kFiles = 300;
    std::vector<std::string> args = {"decode", "-j", "16", "--format", "raw", "-o", "out/"};
    if (c.existed)
        args.push_back("-y");
    mkdir((folder + "/in").c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "in/" + std::to_string(i) + ".flac";
        ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name, fixture.flac));
        args.push_back(name);
    }
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
    for (const int delay_ms : {0, 5, 20, 60, 150}) {
        SCOPED_TRACE("after " + std::to_string(delay_ms) + " ms");
        ASSERT_EQ(system(("rm -rf " + quote(folder + "/out")).c_str()), 0);
        if (c.existed) {
            mkdir((folder + "/out").c_str(), 0755);
            for (int i = 0; i < kFiles; ++i)
                ASSERT_TRUE(
                    test_fixtures::write_file(folder + "/out/" + std::to_string(i) + ".raw", old_bytes));
        }
        const pid_t pid = spawn_plghost(folder, args);
        ASSERT_GT(pid, 0);
        usleep(delay_ms * 1000);
        kill(pid, c.signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number;
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
        for (const std::string &name : plghost_run::folder_entries(folder + "/out")) {
            const std::vector<uint8_t> bytes = test_fixtures::read_file(folder + "/out/" + name);
            EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0 && name[0] != '.')
                << "left behind: " << name;
            EXPECT_TRUE(bytes == fixture.expected || (c.existed && bytes == old_bytes))
                << name << ": " << bytes.size() << " bytes";
        }
        if (!c.existed && plghost_run::file_exists(folder + "/out")) {
            EXPECT_FALSE(plghost_run::folder_entries(folder + "/out").empty())
                << "an empty folder is removed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, PlghostBatchInterrupt,
                         testing::Values(BatchInterruptCase{"IntNew", SIGINT, false},
                                         BatchInterruptCase{"TermOverwrite", SIGTERM, true},
                                         BatchInterruptCase{"HupOverwrite", SIGHUP, true}),
                         test_fixtures::CaseName());

// Started with SIGINT ignored, as a script's background job is, plghost
// keeps running through one and finishes its work.
TEST(PlghostSignals, IgnoredAtStartStayIgnored)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 200000;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const std::string fifo = folder + "/in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct sigaction ignore, saved;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved);
    const pid_t pid =
        spawn_plghost(folder, {"decode", "-f", "flac_decore", "--format", "raw", "-o", "out.raw", "in.fifo"});
    sigaction(SIGINT, &saved, nullptr);
    ASSERT_GT(pid, 0);
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const size_t half = flac.size() / 2;
    EXPECT_EQ(write(feed, flac.data(), half), static_cast<ssize_t>(half));
    EXPECT_TRUE(temporary_grows_to(folder, "out.raw", 4096));
    kill(pid, SIGINT);
    EXPECT_EQ(write(feed, flac.data() + half, flac.size() - half), static_cast<ssize_t>(flac.size() - half));
    close(feed);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(test_fixtures::read_file(folder + "/out.raw").size(), params.samples * 4);
}

// Many files at once and a deep output folder, caught mid-decode: every
// temporary output under way and every folder the run created go, however
// many. Each input is a FIFO fed half a stream and held open, so that the
// files decoded at once (-j 64, at most four threads a core) all wait with
// their temporary outputs made.
TEST(PlghostSignals, EveryTemporaryFileAndCreatedFolderGoesWhateverTheirNumber)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 20000;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const size_t half = flac.size() / 2;
    ASSERT_LT(half, 65536u) << "half a stream must fit a pipe's buffer";
    const int kFiles = 80, kFolders = 20;
    ASSERT_EQ(mkdir((folder + "/in").c_str(), 0755), 0);
    std::vector<int> feeds;
    std::vector<std::string> args = {"decode", "-j", "64", "-f", "flac_decore", "--format", "raw", "-o"};
    std::string output;
    for (int i = 1; i <= kFolders; ++i)
        output += (i > 1 ? "/d" : "d") + std::to_string(i);
    args.push_back(output + "/");
    for (int i = 0; i < kFiles; ++i) {
        const std::string fifo = "in/" + std::to_string(i) + ".flac";
        ASSERT_EQ(mkfifo((folder + "/" + fifo).c_str(), 0644), 0);
        // Read and write: the open waits for no reader, and the pipe never ends.
        const int feed = open((folder + "/" + fifo).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        feeds.push_back(feed);
        ASSERT_EQ(write(feed, flac.data(), half), static_cast<ssize_t>(half));
        args.push_back(fifo);
    }
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof(cores), &cores), 0);
    const size_t at_once = std::min<size_t>(std::min(64, 4 * CPU_COUNT(&cores)), kFiles);

    const pid_t pid = spawn_plghost(folder, args);
    ASSERT_GT(pid, 0);
    // The loop only bounds a hang; the count is what is asserted.
    size_t temporaries = 0;
    for (int wait = 0; wait < 6000 && temporaries < at_once; ++wait) {
        usleep(10000);
        temporaries = 0;
        for (const std::string &entry : plghost_run::folder_entries(folder + "/" + output))
            temporaries += entry.find(".raw.part-") != std::string::npos;
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (const int feed : feeds)
        close(feed);
    EXPECT_EQ(temporaries, at_once) << "temporary outputs at once";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{"in"});
    EXPECT_EQ(plghost_run::folder_entries(folder + "/in").size(), static_cast<size_t>(kFiles));
}

// Every signal whose default action ends the process, sent from outside;
// those that write a core by default too (SIGQUIT, SIGXCPU).
INSTANTIATE_TEST_SUITE_P(
    Signals, PlghostInterrupt,
    testing::Values(
        InterruptCase{"IntCreated", SIGINT, false}, InterruptCase{"TermCreated", SIGTERM, false},
        InterruptCase{"IntReplaced", SIGINT, true}, InterruptCase{"HupCreated", SIGHUP, false},
        InterruptCase{"PipeCreated", SIGPIPE, false}, InterruptCase{"PipeReplaced", SIGPIPE, true},
        InterruptCase{"XfszCreated", SIGXFSZ, false}, InterruptCase{"XfszReplaced", SIGXFSZ, true},
        InterruptCase{"AlrmCreated", SIGALRM, false}, InterruptCase{"Usr1Replaced", SIGUSR1, true},
        InterruptCase{"Usr2Created", SIGUSR2, false}, InterruptCase{"VtalrmCreated", SIGVTALRM, false},
        InterruptCase{"ProfCreated", SIGPROF, false}, InterruptCase{"QuitCreated", SIGQUIT, false},
        InterruptCase{"XcpuCreated", SIGXCPU, false}, InterruptCase{"RealTimeCreated", SIGRTMIN + 1, false}),
    test_fixtures::CaseName());

struct FileSizeLimitCase {
    const char *name;
    const char *args;
    bool existed;  // the outputs were there before the run (and -y given)
};
class PlghostFileSizeLimit : public testing::TestWithParam<FileSizeLimitCase> {};

// A file size limit (ulimit -f) that an output outgrows: the write that
// passes it raises SIGXFSZ, on the thread that wrote. The run dies of it,
// as before, and leaves nothing of its own: no temporary file, the old
// outputs as they were.
TEST_P(PlghostFileSizeLimit, OutgrownLeavesNothingBehind)
{
    const FileSizeLimitCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    // 37.5 s at 8 kHz: 1.2 MB of PCM each, cut into segments at -j 4.
    FixtureParams params = small_params();
    params.sample_rate = 8000;
    params.samples = 300000;
    ASSERT_TRUE(test_fixtures::write_file(folder + "/a.flac", test_fixtures::make_flac(params, 1)));
    ASSERT_TRUE(test_fixtures::write_file(folder + "/b.flac", test_fixtures::make_flac(params, 2)));
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
    std::vector<std::string> expected = {"a.flac", "b.flac"};
    if (c.existed) {
        for (const char *name : {"a.raw", "b.raw"}) {
            ASSERT_TRUE(test_fixtures::write_file(folder + "/" + name, old_bytes));
            expected.push_back(name);
        }
    }
    std::sort(expected.begin(), expected.end());
    const std::string options = c.existed ? "decode -y --format raw " : "decode --format raw ";
    // 256 KiB: far below each output.
    const plghost_run::Result result = plghost_run::run(folder, options + c.args, "", "ulimit -f 256; ");
    EXPECT_EQ(result.exit_code, 128 + SIGXFSZ) << result.err;
    EXPECT_EQ(plghost_run::folder_entries(folder), expected);
    if (c.existed) {
        EXPECT_TRUE(test_fixtures::read_file(folder + "/a.raw") == old_bytes);
        EXPECT_TRUE(test_fixtures::read_file(folder + "/b.raw") == old_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlghostFileSizeLimit,
                         testing::Values(FileSizeLimitCase{"OnePass", "-j 1 a.flac", false},
                                         FileSizeLimitCase{"OnePassReplacing", "-j 1 a.flac", true},
                                         FileSizeLimitCase{"Segments", "-j 4 a.flac", false},
                                         FileSizeLimitCase{"SegmentsReplacing", "-j 4 a.flac", true},
                                         FileSizeLimitCase{"Batch", "-j 2 -o . a.flac b.flac", false},
                                         FileSizeLimitCase{"BatchReplacing", "-j 2 -o . a.flac b.flac",
                                                           true}),
                         test_fixtures::CaseName());

// One output of a batch is a FIFO whose reader leaves early: the next write
// to it raises SIGPIPE, which must still end the run (exit 128 + SIGPIPE),
// and the other file's temporary output goes with it. That file's input is
// a FIFO fed half a stream and held open, so its output is being written
// when the reader leaves.
TEST(PlghostSignals, AReaderThatLeavesEndsTheRunAndLeavesNothing)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 200000;  // 800 KB of PCM, more than a pipe holds
    ASSERT_TRUE(test_fixtures::write_file(folder + "/a.flac", test_fixtures::make_flac(params, 1)));
    const std::vector<uint8_t> fed = test_fixtures::make_flac(params, 2);
    ASSERT_EQ(mkdir((folder + "/out").c_str(), 0755), 0);
    const std::string output_fifo = folder + "/out/a.raw", input_fifo = folder + "/b.fifo";
    ASSERT_EQ(mkfifo(output_fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(input_fifo.c_str(), 0644), 0);

    const pid_t pid = spawn_plghost(folder, {"decode", "-j", "2", "-f", "flac_decore", "--format", "raw",
                                             "-o", "out", "a.flac", "b.fifo"});
    ASSERT_GT(pid, 0);
    const int feed = open(input_fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const size_t half = fed.size() / 2;
    EXPECT_EQ(write(feed, fed.data(), half), static_cast<ssize_t>(half));
    const bool writing = temporary_grows_to(folder + "/out", "b.raw", 4096);
    const int reader = open(output_fifo.c_str(), O_RDONLY);
    char some[16];
    EXPECT_GT(read(reader, some, sizeof(some)), 0);
    close(reader);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(feed);
    ASSERT_TRUE(writing) << "plghost never wrote the second output";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
    EXPECT_EQ(plghost_run::folder_entries(folder + "/out"), std::vector<std::string>{"a.raw"});
}

// A stream from a FIFO whose STREAMINFO declares 2.5 G samples (10 GB of
// PCM) but that holds a few thousand: while it is decoded, the disk its
// temporary output takes stays within the reservation window ahead of what
// was written, not the header's 10 GB.
TEST(PlghostOutput, TheDiskIsReservedAheadOfTheWritingNotOnTheHeadersWord)
{
    const std::string folder = plghost_run::test_folder();
    FixtureParams params = small_params();
    params.samples = 20000;
    std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    test_fixtures::set_streaminfo_field(flac, test_fixtures::streaminfo::kTotalSamples, 2500000000u);
    const std::string fifo = folder + "/in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const pid_t pid =
        spawn_plghost(folder, {"decode", "-f", "flac_decore", "--format", "raw", "-o", "out.raw", "in.fifo"});
    ASSERT_GT(pid, 0);
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    EXPECT_EQ(write(feed, flac.data(), flac.size()), static_cast<ssize_t>(flac.size()));
    const bool writing = temporary_grows_to(folder, "out.raw", 4096);
    // The most disk the temporary file took while plghost waited for more.
    uint64_t most_allocated = 0;
    for (int look = 0; look < 20; ++look) {
        for (const std::string &entry : plghost_run::folder_entries(folder)) {
            struct stat st;
            if (entry.rfind(".out.raw.part-", 0) == 0 && stat((folder + "/" + entry).c_str(), &st) == 0)
                most_allocated =
                    std::max<uint64_t>(most_allocated, static_cast<uint64_t>(st.st_blocks) * 512);
        }
        usleep(10000);
    }
    close(feed);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(writing) << "plghost never wrote its output";
    EXPECT_LE(most_allocated, uint64_t{64} << 20) << "bytes allocated to a file of " << params.samples * 4;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(plghost_run::folder_entries(folder), std::vector<std::string>{"in.fifo"});
}

}  // namespace
