// What plghost shows a person at a terminal: the progress line on standard
// error (under a pseudo-terminal, and only there unless forced), help with
// examples for the tool and each command, --version, and the messages for
// an unknown command and an empty plug-in folder.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;

struct TerminalRun {
    // Stays -1 when forkpty or waitpid fails, a value that matches none of the exit codes the
    // tests expect.
    int exit_code = -1;
    std::string terminal;  // what plghost wrote to standard error, the terminal
};

// Runs plghost in `folder` with standard error (and input) on a new
// pseudo-terminal and standard output on /dev/null.
// `signal_number` non-zero: sent once the first progress line is on the terminal.
TerminalRun run_on_terminal(const std::string &folder, const std::vector<std::string> &args,
                            int signal_number = 0)
{
    TerminalRun run;
    int master = -1;
    // The child starts with its standard input, output and error all on the terminal's slave side,
    // which is also its controlling terminal; the parent reads whatever is written there through
    // `master`.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        // Standard output is taken off the terminal again, so that `run.terminal` holds standard
        // error alone. Otherwise the verdict lines of `test` would mix with the progress line, and
        // their newlines would fail the check that none is written.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // Changed in the child only, so the test process keeps its own working directory. Relative
        // names in `args`, such as out.raw and in.flac, are then looked up in `folder`. The codes
        // 126 here and 127 after a failed execv stay apart from the 0, 1 and 128 + signal that the
        // tests expect.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const std::string program = std::string(HOST_BIN_DIR) + "/plghost";
        // The pointers borrow the text of `program` and `args`, which must stay alive and
        // unchanged until execv replaces the process; execv also needs the null pointer that
        // closes the list.
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    char buffer[4096];
    // Reads until the child's side is closed, and only then waits for it: a child that fills the
    // terminal's buffer blocks until someone reads, so waiting first could hang both.
    for (;;) {
        const ssize_t count = read(master, buffer, sizeof(buffer));
        if (count <= 0)
            break;  // EIO once the child has closed its side
        run.terminal.append(buffer, static_cast<size_t>(count));
        // The search covers all the text so far, and the first percent sign stands for the first
        // progress line. Zeroing `signal_number` keeps the signal from being sent again on later
        // reads. If no percent sign ever comes, no signal is sent and the run ends with its own
        // exit code.
        if (signal_number != 0 && run.terminal.find('%') != std::string::npos) {
            kill(child, signal_number);
            signal_number = 0;
        }
    }
    // Closed only after the loop has seen the end, since closing the master side hangs up the
    // terminal and can send SIGHUP to a child that is still running.
    close(master);
    int status = 0;
    // A death by signal is reported as a shell does, so SIGINT (2) gives 130 and SIGTERM (15)
    // gives 143. A program that catches the signal and exits with that same code looks no
    // different here.
    if (waitpid(child, &status, 0) == child)
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Returns the paths in0.flac, in1.flac and so on, under `folder`. A failed write marks the test as
// failed but does not stop it, and the path is still returned.
std::vector<std::string> write_inputs(const std::string &folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        test_fixtures::FixtureParams params;
        params.samples = 100000;
        paths.push_back(folder + "/in" + std::to_string(i) + ".flac");
        EXPECT_TRUE(test_fixtures::write_file(paths.back(), test_fixtures::make_flac(params, i + 1)));
    }
    return paths;
}

struct ProgressCase {
    const char *name;
    const char *command;  // "decode" or "test"
    int files;
    const char *flag;  // extra option, or ""
    // False demands a terminal left wholly empty, not just one without a percentage.
    bool shown;
};
using test_fixtures::operator<<;

class PlghostProgressOnTerminal : public testing::TestWithParam<ProgressCase> {};

// The line is drawn and rewritten in place (never a newline), and cleared at
// the end, so that a successful run leaves the terminal as it found it.
TEST_P(PlghostProgressOnTerminal, OneLineUpdatedInPlace)
{
    const ProgressCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    std::vector<std::string> args;
    // The option goes before the command. An empty flag is left out, as it would otherwise reach
    // plghost as an empty argument.
    if (*c.flag)
        args.push_back(c.flag);
    args.push_back(c.command);
    // Only decode is given an output: a folder, with its trailing slash, for several inputs and a
    // plain file for one. Both are relative and so land in the test folder.
    if (std::string(c.command) == "decode") {
        args.insert(args.end(), {"--format", "raw", "-o", c.files > 1 ? "out/" : "out.raw"});
    }
    for (const std::string &path : write_inputs(folder, c.files))
        args.push_back(path);
    const TerminalRun run = run_on_terminal(folder, args);
    EXPECT_EQ(run.exit_code, 0) << run.terminal;
    if (!c.shown) {
        EXPECT_EQ(run.terminal, "");
        return;
    }
    EXPECT_NE(run.terminal.find('%'), std::string::npos) << run.terminal;
    // A terminal normally turns a newline into "\r\n" on output, so looking for '\n' alone still
    // catches one.
    EXPECT_EQ(run.terminal.find('\n'), std::string::npos) << run.terminal;
    // The sequence is four bytes: carriage return, escape, '[' and 'K', which go to the line's
    // start and erase to its end. Its last occurrence at size - 4 means that nothing was written
    // after it.
    EXPECT_EQ(run.terminal.rfind("\r\033[K"), run.terminal.size() - 4) << "the line is cleared at the end";
    if (c.files > 1) {
        EXPECT_NE(run.terminal.find("/" + std::to_string(c.files) + " files"), std::string::npos)
            << run.terminal;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, PlghostProgressOnTerminal,
                         testing::Values(ProgressCase{"DecodeOneFile", "decode", 1, "", true},
                                         ProgressCase{"DecodeSeveral", "decode", 3, "", true},
                                         ProgressCase{"TestSeveral", "test", 2, "", true},
                                         ProgressCase{"NoProgress", "decode", 1, "--no-progress", false}),
                         test_fixtures::CaseName());

// A decode that fails early: the line never claims more than was decoded,
// is cleared before the failure line, and at the end.
TEST(PlghostProgress, FailingDecodeShowsOnlyWhatWasDecoded)
{
    const std::string folder = plghost_run::test_folder();
    test_fixtures::FixtureParams params;
    params.samples = 2000000;
    std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    // The damage starts a fiftieth of the way into the frames. With frames from byte 100 of a
    // 50,100-byte file, that is 100 + 50000 / 50 = 1100. The metadata before the frames stays
    // whole, so the failure comes from decoding, after some audio has been read.
    const size_t at =
        test_fixtures::frames_offset(flac) + (flac.size() - test_fixtures::frames_offset(flac)) / 50;
    // XOR with a non-zero value changes each of the 64 bytes whatever it held, which overwriting
    // with a constant would not ensure.
    for (size_t i = at; i < at + 64; ++i)
        flac[i] ^= 0x5A;
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    for (const char *jobs : {"1", "4"}) {
        const TerminalRun run =
            run_on_terminal(folder, {"--progress", "decode", "-j", jobs, "-o", "out.wav", "in.flac"});
        EXPECT_EQ(run.exit_code, 1) << run.terminal;
        const size_t failure = run.terminal.find("plghost: in.flac: ");
        // An assertion, because the next check computes a position from `failure`.
        ASSERT_NE(failure, std::string::npos) << run.terminal;
        // This rfind looks for the last clearing that begins at or before the failure line;
        // finding it at failure - 4 means that the two touch, with no progress text drawn in
        // between.
        EXPECT_EQ(run.terminal.rfind("\r\033[K", failure), failure - 4) << "cleared before the failure line";
        EXPECT_EQ(run.terminal.find("100.0%"), std::string::npos) << run.terminal;
        EXPECT_EQ(run.terminal.rfind("\r\033[K"), run.terminal.size() - 4) << "cleared at the end";
    }
}

// SIGINT and SIGTERM end the run with the line cleared.
TEST(PlghostProgress, ClearedWhenASignalEndsTheRun)
{
    const std::string folder = plghost_run::test_folder();
    test_fixtures::FixtureParams params;
    // Long enough for decoding to be still under way when the signal arrives; a run that finished
    // first would exit with 0 and fail the test. Compression level 0 is the least work for the
    // encoder.
    params.samples = 40000000;
    params.compression_level = 0;
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", test_fixtures::make_flac(params)));
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const TerminalRun run =
            run_on_terminal(folder, {"decode", "-j", "1", "-o", "/dev/null", "in.flac"}, signal_number);
        EXPECT_EQ(run.exit_code, 128 + signal_number) << run.terminal;
        EXPECT_NE(run.terminal.find('%'), std::string::npos);
        EXPECT_EQ(run.terminal.rfind("\r\033[K"), run.terminal.size() - 4) << run.terminal;
    }
}

TEST(PlghostProgress, AbsentWhenStandardErrorIsNoTerminalUnlessForced)
{
    const std::string folder = plghost_run::test_folder();
    // Copied into a string of its own: the vector is a temporary that is gone after this
    // statement, so a reference to its element would dangle.
    const std::string input = write_inputs(folder, 1)[0];
    plghost_run::Result result = plghost_run::run(folder, "decode --format raw -o plain.raw " + quote(input));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The same decode with only --progress and the output name changed, so any difference in
    // standard error or in the PCM comes from forcing the line.
    result = plghost_run::run(folder, "--progress decode --format raw -o forced.raw " + quote(input));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find('%'), std::string::npos) << result.err;
    // Compared inside EXPECT_TRUE, so a mismatch reports a failure without printing the contents
    // of both files.
    EXPECT_TRUE(test_fixtures::read_file(folder + "/plain.raw") ==
                test_fixtures::read_file(folder + "/forced.raw"));
}

struct HelpCase {
    const char *name;
    // One command line, unlike the separate arguments that run_on_terminal takes.
    const char *args;
    std::vector<std::string> shows;  // texts the help must hold
};
class PlghostHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(PlghostHelp, ExitsZeroWithAnExample)
{
    const HelpCase &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    // Help asked for is a normal result: it is looked for on standard output, with exit code 0.
    const plghost_run::Result result = plghost_run::run(folder, c.args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Example"), std::string::npos) << result.out;
    for (const std::string &text : c.shows)
        EXPECT_NE(result.out.find(text), std::string::npos) << text << " in\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlghostHelp,
    testing::Values(HelpCase{"Tool",
                             "--help",
                             {"Usage: plghost [OPTIONS]", "decode", "test", "--plugins", "--version",
                              "--progress"}},
                    HelpCase{"Formats", "formats --help", {"plghost formats"}},
                    HelpCase{"Probe", "probe --help", {"plghost probe"}},
                    HelpCase{"Info", "info --help", {"plghost info"}},
                    HelpCase{"Decode", "decode --help", {"Usage: plghost decode", "-j", "-o"}},
                    HelpCase{"Test", "test --help", {"-j", "plghost test", "MD5 mismatch"}}),
    test_fixtures::CaseName());

TEST(PlghostVersion, NamesTheToolLibFlacAndEachPluginsFormatsAndCodecs)
{
    const std::string folder = plghost_run::test_folder();
    const plghost_run::Result result = plghost_run::run(folder, "--version");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = plghost_run::lines(result.out);
    // Guards the indexing below. Six is the least that fits: the tool, libFLAC, the heading, one
    // plug-in, and a line each for a format and a codec.
    ASSERT_GE(lines.size(), 6u) << result.out;
    // rfind with position 0 can match only at the start, so this and the similar checks below test
    // a prefix and leave the rest of the line, such as the version, open.
    EXPECT_EQ(lines[0].rfind("plghost ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("libFLAC 1.", 0), 0u);
    EXPECT_EQ(lines[2], "plug-ins:");
    EXPECT_EQ(lines[3].rfind("  libflacdec_plugin.plg (", 0), 0u) << lines[3];
    // Searched for in the whole output, so these details may stand on any line.
    EXPECT_NE(result.out.find("input format  flac_decore"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("codec         flac"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0xA0464C44"), std::string::npos) << result.out;
}

TEST(PlghostCommandLine, UnknownCommandIsNamed)
{
    const std::string folder = plghost_run::test_folder();
    // The command is found alone, after a flag with a file name behind it, and after an option
    // whose value "." must not be taken for the command.
    for (const char *args : {"bogus", "-v bogus x.flac", "--plugins . bogus"}) {
        const plghost_run::Result result = plghost_run::run(folder, args);
        EXPECT_EQ(result.exit_code, 2) << args;
        // The exact match also rules out further messages, such as the warning about a folder
        // without plug-ins that the next test expects.
        EXPECT_EQ(result.err, "plghost: unknown command 'bogus' (plghost --help lists the commands)\n")
            << args;
        EXPECT_EQ(result.out, "");
    }
}

TEST(PlghostCommandLine, EmptyPluginFolderIsWarnedAbout)
{
    const std::string folder = plghost_run::test_folder();
    // Quoted for the command line only; the warning shows the folder's plain path. It remains a
    // warning: `formats` still exits with 0.
    const plghost_run::Result result = plghost_run::run(folder, "--plugins " + quote(folder) + " formats");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "plghost: warning: no plug-in (*.plg) was loaded from " + folder + "\n");
}

}  // namespace
