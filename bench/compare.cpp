// Whole-process comparison: runs several commands side by side, interleaved
// (A B C A B C ...), and prints for each the median, min and max of its wall
// time, CPU time (user + system), peak resident set size, page faults and
// context switches, with ratios to the first command. Each run is one
// fork/exec; wait4() hands back the child's own resource use, so nothing is
// sampled or estimated.
//
//   compare [OPTIONS] --- LABEL CMD [ARG...] --- LABEL CMD [ARG...] ...
//
// A child's standard output is counted through a pipe (--null: /dev/null
// instead); during the warm-up rounds it is also hashed, so the table can say
// whether the commands wrote the same bytes. Standard input is /dev/null;
// standard error is kept aside and shown only when a run fails.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

// Measures commands by starting them one after another and reducing the collected figures to
// medians and ranges. parse fills Options, then main walks the rounds: run_once fills one Run per
// child and run_after follows it. Measured rounds append their Run to the Measured that has the
// same index as its command, and print_table or print_json summarise these at the end. All runs
// share one StderrFile, emptied before each fork, so runs must not overlap. The first failure ends
// the program with 1, before any results are printed.
const char kUsage[] = "usage: compare [OPTIONS] --- LABEL CMD [ARG...] [--- LABEL CMD [ARG...]]...\n"
                      "Runs the commands interleaved and prints the median [min, max] of each one's\n"
                      "wall time, CPU time (user + system) and peak RSS, and the medians of its page\n"
                      "faults and context switches, with ratios to the first.\n"
                      "  -r, --repeats N   measured rounds (default 5)\n"
                      "  -w, --warmup N    unmeasured rounds first, which also hash the output (default 1)\n"
                      "  -t, --title TEXT  heading above the table\n"
                      "  -a, --after CMD   shell command run after every run, outside its times\n"
                      "                    (say, removing the file it wrote)\n"
                      "  --null            children's stdout to /dev/null instead of counting it\n"
                      "  --json            one JSON object instead of the table\n"
                      "Exit: 0 all runs exited 0; 1 a run failed (its stderr is shown); 2 usage.\n"
                      "Example:\n"
                      "  compare -r 7 --- cat cat big.raw --- dd dd if=big.raw bs=1M status=none\n";

// argv[0] is the program looked up by execvp; the label is only for reports and is not passed to
// the child.
struct Command {
    std::string label;
    std::vector<std::string> argv;
};

// One child's figures. output_bytes stays 0 under --null, since there is then no pipe to count
// through.
struct Run {
    double wall = 0;  // seconds
    double user = 0;
    double sys = 0;
    long max_rss_kib = 0;
    long page_faults = 0;       // minor and major
    long context_switches = 0;  // voluntary and involuntary
    uint64_t output_bytes = 0;
};

// Results of one command, found by the same index as in Options::commands. Warm-up runs leave only
// their hash here, never an entry in runs.
struct Measured {
    std::vector<Run> runs;
    uint64_t output_hash = 0;  // of the first warm-up run's output; 0 without warm-up
    bool hashed = false;
};

struct Options {
    int repeats = 5;
    int warmup = 1;
    bool null_output = false;
    bool json = false;
    std::string title;
    std::string after;  // empty: none
    std::vector<Command> commands;
};

double seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// The monotonic clock is used so that setting the system time during a run cannot bend the
// measured interval. Only differences between two calls mean anything.
double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Words made only of harmless characters stay bare. Others go in single quotes, where a quote must
// close the string, be escaped and reopen it: it's becomes 'it'\''s'. An empty word becomes '' so
// that it does not vanish from the printed line.
std::string shell_quoted(const std::string &word)
{
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-+=/.,:@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string command_line(const Command &command)
{
    std::string line;
    for (const std::string &word : command.argv)
        line += (line.empty() ? "" : " ") + shell_quoted(word);
    return line;
}

// Standard error of the latest run, in an unlinked file the children share.
class StderrFile {
public:
    StderrFile()
    {
        char path[] = "/tmp/compare-stderr-XXXXXX";
        fd_ = mkstemp(path);
        // Unlinking at once leaves the file reachable only through its descriptors, so it
        // disappears by itself when the last one closes, even if the program is killed. If mkstemp
        // failed, fd_ stays negative and children simply inherit this program's stderr.
        if (fd_ >= 0)
            unlink(path);
    }
    ~StderrFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // The destructor closes fd_, so a copy would close the same descriptor twice.
    StderrFile(const StderrFile &) = delete;
    StderrFile &operator=(const StderrFile &) = delete;

    int fd() const { return fd_; }
    // Children write through duplicates of this descriptor, which share one file offset with it.
    // Truncating alone would leave that offset where the last child stopped, and the next child's
    // text would begin after a gap of zero bytes; hence the seek back to 0.
    void clear() const
    {
        if (fd_ >= 0 && ftruncate(fd_, 0) == 0)
            lseek(fd_, 0, SEEK_SET);
    }
    // The last `limit` bytes written.
    std::string tail(size_t limit = 4000) const
    {
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0)
            return std::string();
        // For a 10000-byte file and a limit of 4000 this starts at 6000; a file shorter than the
        // limit is read from 0.
        const off_t start =
            st.st_size > static_cast<off_t>(limit) ? st.st_size - static_cast<off_t>(limit) : 0;
        std::string text(static_cast<size_t>(st.st_size - start), '\0');
        // pread leaves the shared offset alone. The text is then cut to what was really read, or
        // to nothing on an error.
        const ssize_t got = pread(fd_, &text[0], text.size(), start);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return text;
    }

private:
    int fd_ = -1;
};

// FNV-1a, 64 bits: enough to tell two outputs apart.
uint64_t fnv1a(uint64_t hash, const unsigned char *bytes, size_t size)
{
    // The running hash is passed in and returned, so a stream can be fed in pieces. How the pipe
    // happens to split the output does not change the result.
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// One run of `command`; false when it could not start or did not exit 0.
bool run_once(const Command &command, const Options &options, const StderrFile &errors, Run &run,
              uint64_t *hash)
{
    int out[2] = {-1, -1};
    // Close-on-exec keeps the two original pipe ends out of the executed program. The copy that
    // dup2 places on stdout does not inherit that flag, so it survives the exec.
    if (!options.null_output && pipe2(out, O_CLOEXEC) != 0) {
        fprintf(stderr, "compare: pipe: %s\n", strerror(errno));
        return false;
    }
    if (out[0] >= 0)
        fcntl(out[0], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default is fine too
    // execvp wants a null-terminated array of pointers. These point into command's own strings,
    // which must stay unchanged until the child has called exec.
    std::vector<char *> argv;
    for (const std::string &word : command.argv)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    // Emptied before the fork, so that the tail shown after a failure holds this run's messages
    // only.
    errors.clear();

    // Taken before fork, so wall time includes process creation and exec as well as the command's
    // own work.
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "compare: fork: %s\n", strerror(errno));
        return false;
    }
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(options.null_output ? null_fd : out[1], STDOUT_FILENO);
        if (errors.fd() >= 0)
            dup2(errors.fd(), STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. Stderr is already redirected, so the message lands in
        // the shared file and the parent prints it with the failure report.
        dprintf(STDERR_FILENO, "cannot run %s: %s\n", argv[0], strerror(errno));
        // _exit skips the stdio flush and exit handlers, which would otherwise run in the child on
        // state copied from the parent. 127 is the status shells use for a command that was not
        // found.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop below would never see end of file.
    if (out[1] >= 0)
        close(out[1]);
    // The pipe is drained before waiting. In the other order, a child that filled the pipe would
    // block in write while the parent blocked in wait4.
    if (out[0] >= 0) {
        static unsigned char buffer[1 << 17];
        for (;;) {
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            run.output_bytes += static_cast<uint64_t>(got);
            // hash is null in all but the first warm-up round, so measured runs do not pay for
            // hashing.
            if (hash)
                *hash = fnv1a(*hash, buffer, static_cast<size_t>(got));
        }
        close(out[0]);
    }
    int status = 0;
    rusage usage;
    pid_t waited;
    // A signal may interrupt the wait before the child is reaped; only then is it repeated.
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    // Read once the child has been reaped, so it also covers the time spent reading its output.
    run.wall = now() - start;
    if (waited != pid) {
        fprintf(stderr, "compare: wait4: %s\n", strerror(errno));
        return false;
    }
    run.user = seconds(usage.ru_utime);
    run.sys = seconds(usage.ru_stime);
    // Linux reports ru_maxrss in KiB, which is what rss_mib_of relies on.
    run.max_rss_kib = usage.ru_maxrss;
    run.page_faults = usage.ru_minflt + usage.ru_majflt;
    run.context_switches = usage.ru_nvcsw + usage.ru_nivcsw;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        fprintf(stderr, "compare: %s: exit status %d: %s\n", command.label.c_str(), WEXITSTATUS(status),
                command_line(command).c_str());
    else
        fprintf(stderr, "compare: %s: killed by signal %d: %s\n", command.label.c_str(),
                WIFSIGNALED(status) ? WTERMSIG(status) : 0, command_line(command).c_str());
    // On failure the figures in run are already filled in, but the caller gets false and stops, so
    // they are not used.
    const std::string text = errors.tail();
    if (!text.empty())
        fprintf(stderr, "--- its standard error (end):\n%s%s---\n", text.c_str(),
                text.back() == '\n' ? "" : "\n");
    return false;
}

// The --after command; false when it did not exit 0.
bool run_after(const Options &options)
{
    if (options.after.empty())
        return true;
    // system returns -1 when no child could be made, so that is ruled out before the status is
    // taken apart. It runs after run_once has stopped the clock.
    const int status = system(options.after.c_str());
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    fprintf(stderr, "compare: --after command failed: %s\n", options.after.c_str());
    return false;
}

struct Summary {
    double median = 0, min = 0, max = 0;
};

// field turns a Run into the number to summarise. The values are sorted in a separate vector, so
// runs keeps its execution order, which print_json relies on. An empty list gives all zeros.
template <typename Field>
Summary summarise(const std::vector<Run> &runs, Field field)
{
    std::vector<double> values;
    for (const Run &run : runs)
        values.push_back(field(run));
    std::sort(values.begin(), values.end());
    Summary summary;
    if (values.empty())
        return summary;
    const size_t n = values.size();
    // An odd count takes the middle value, an even one the mean of the middle two: 1, 2, 4 gives
    // 2, while 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    summary.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    summary.min = values.front();
    summary.max = values.back();
    return summary;
}

double wall_of(const Run &run)
{
    return run.wall;
}
// Added up within each run before summarising, so the median CPU time need not equal the median
// user time plus the median system time.
double cpu_of(const Run &run)
{
    return run.user + run.sys;
}
double user_of(const Run &run)
{
    return run.user;
}
double sys_of(const Run &run)
{
    return run.sys;
}
double rss_mib_of(const Run &run)
{
    return run.max_rss_kib / 1024.0;
}
double faults_of(const Run &run)
{
    return static_cast<double>(run.page_faults);
}
double switches_of(const Run &run)
{
    return static_cast<double>(run.context_switches);
}

std::string cpu_model()
{
    FILE *info = fopen("/proc/cpuinfo", "r");
    if (!info)
        return "unknown";
    char line[512];
    std::string model = "unknown";
    while (fgets(line, sizeof line, info)) {
        if (strncmp(line, "model name", 10) == 0) {
            const char *colon = strchr(line, ':');
            if (colon) {
                // Skips the colon and the blanks behind it, then drops the newline that fgets
                // keeps. The first matching line is enough, so the loop ends there.
                model = colon + 1 + strspn(colon + 1, " \t");
                model.erase(model.find_last_not_of("\n") + 1);
            }
            break;
        }
    }
    fclose(info);
    return model;
}

// Sampled when the report is printed, so it reflects the load after the runs, including what they
// caused themselves.
std::string load_average()
{
    double load[3];
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

std::string range(const Summary &summary, const char *format)
{
    char text[96];
    // The single-number format is repeated to cover all three values: "%.3f" becomes "%.3f [%.3f,
    // %.3f]". It must therefore consume exactly one double.
    std::string f = std::string(format) + " [" + format + ", " + format + "]";
    snprintf(text, sizeof text, f.c_str(), summary.median, summary.min, summary.max);
    return text;
}

std::string ratio(double value, double first)
{
    char text[32];
    // A first value of zero, as with a CPU time too short to register, gives a dash in place of a
    // division by zero. Otherwise 3.0 against 2.0 gives 1.50.
    if (first > 0)
        snprintf(text, sizeof text, "%.2f", value / first);
    else
        snprintf(text, sizeof text, "-");
    return text;
}

// Whether the warm-up outputs agree; empty when there is nothing to say.
std::string output_note(const Options &options, const std::vector<Measured> &measured)
{
    if (options.null_output || options.warmup == 0)
        return std::string();
    std::vector<uint64_t> sizes;
    bool same = true;
    for (size_t i = 0; i < measured.size(); ++i) {
        // Sizes come from the first measured run, while the hashes come from the first warm-up
        // run; both have to match for the outputs to count as the same.
        const uint64_t bytes = measured[i].runs.empty() ? 0 : measured[i].runs.front().output_bytes;
        sizes.push_back(bytes);
        if (measured[i].output_hash != measured[0].output_hash || bytes != sizes[0])
            same = false;
    }
    // Agreement is required too: if only the first command was silent, the list of differences
    // below is printed instead.
    if (sizes[0] == 0 && same)
        return "standard output: none written";
    if (same)
        return "standard output: all " + std::to_string(measured.size()) + " commands wrote the same " +
               std::to_string(sizes[0]) + " bytes";
    std::string note = "standard output DIFFERS:";
    for (size_t i = 0; i < measured.size(); ++i) {
        char hash[24];
        snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(measured[i].output_hash));
        note += "\n  " + options.commands[i].label + ": " + std::to_string(sizes[i]) + " bytes, hash " + hash;
    }
    return note;
}

void print_table(const Options &options, const std::vector<Measured> &measured)
{
    if (!options.title.empty())
        printf("== %s\n", options.title.c_str());
    printf("%d interleaved round%s after %d warm-up; %ld CPUs, %s; load average %s\n", options.repeats,
           options.repeats == 1 ? "" : "s", options.warmup, sysconf(_SC_NPROCESSORS_ONLN),
           cpu_model().c_str(), load_average().c_str());
    // The length of the heading "command", so the column is never narrower than its title.
    size_t width = 7;
    for (const Command &command : options.commands)
        width = std::max(width, command.label.size());
    const int w = static_cast<int>(width);
    printf("%-*s  %-26s  %-26s  %6s  %6s  %5s  %-22s  %8s  %7s  %9s  %6s  %6s  %6s\n", w, "command",
           "wall s  median [min, max]", "CPU s  median [min, max]", "user", "sys", "CPU/w", "peak RSS MiB",
           "faults", "ctx sw", "output MB", "wall×", "CPU×", "RSS×");
    // Ratios divide medians by the first command's medians, so the first row shows 1.00 wherever
    // its own median is above zero.
    const Summary first_wall = summarise(measured[0].runs, wall_of);
    const Summary first_cpu = summarise(measured[0].runs, cpu_of);
    const Summary first_rss = summarise(measured[0].runs, rss_mib_of);
    for (size_t i = 0; i < measured.size(); ++i) {
        const std::vector<Run> &runs = measured[i].runs;
        const Summary wall = summarise(runs, wall_of);
        const Summary cpu = summarise(runs, cpu_of);
        const Summary rss = summarise(runs, rss_mib_of);
        const double output_mb = runs.empty() ? 0 : runs.front().output_bytes / 1e6;
        char share[16];
        // Average number of CPUs kept busy: 3.0 s of CPU time within 1.5 s of wall time gives
        // 2.00.
        snprintf(share, sizeof share, "%.2f", wall.median > 0 ? cpu.median / wall.median : 0);
        printf("%-*s  %-26s  %-26s  %6.3f  %6.3f  %5s  %-22s  %8.0f  %7.0f  %9.1f  %6s  %6s  %6s\n", w,
               options.commands[i].label.c_str(), range(wall, "%.3f").c_str(), range(cpu, "%.3f").c_str(),
               summarise(runs, user_of).median, summarise(runs, sys_of).median, share,
               range(rss, "%.1f").c_str(), summarise(runs, faults_of).median,
               summarise(runs, switches_of).median, output_mb, ratio(wall.median, first_wall.median).c_str(),
               ratio(cpu.median, first_cpu.median).c_str(), ratio(rss.median, first_rss.median).c_str());
    }
    const std::string note = output_note(options, measured);
    if (!note.empty())
        printf("%s\n", note.c_str());
    for (const Command &command : options.commands)
        printf("  %-*s  %s\n", w, command.label.c_str(), command_line(command).c_str());
    if (!options.after.empty())
        printf("  after each run: %s\n", options.after.c_str());
}

nlohmann::json summary_json(const Summary &summary)
{
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object,
    // not an array.
    return {{"median", summary.median}, {"min", summary.min}, {"max", summary.max}};
}

void print_json(const Options &options, const std::vector<Measured> &measured)
{
    nlohmann::json result = {{"title", options.title},
                             {"repeats", options.repeats},
                             {"warmup", options.warmup},
                             {"cpu_model", cpu_model()},
                             {"nproc", sysconf(_SC_NPROCESSORS_ONLN)},
                             {"load_average", load_average()}};
    nlohmann::json commands = nlohmann::json::array();
    for (size_t i = 0; i < measured.size(); ++i) {
        const std::vector<Run> &runs = measured[i].runs;
        nlohmann::json each = {{"label", options.commands[i].label},
                               {"argv", options.commands[i].argv},
                               {"wall_s", summary_json(summarise(runs, wall_of))},
                               {"cpu_s", summary_json(summarise(runs, cpu_of))},
                               {"user_s", summary_json(summarise(runs, user_of))},
                               {"sys_s", summary_json(summarise(runs, sys_of))},
                               {"max_rss_mib", summary_json(summarise(runs, rss_mib_of))},
                               {"page_faults", summary_json(summarise(runs, faults_of))},
                               {"context_switches", summary_json(summarise(runs, switches_of))},
                               {"output_bytes", runs.empty() ? 0 : runs.front().output_bytes}};
        // Without a warm-up, or under --null, the key is left out, so a reader cannot mistake a
        // placeholder for a real hash.
        if (measured[i].hashed) {
            char hash[24];
            // Written as hex text because many JSON readers hold numbers as doubles, which cannot
            // represent every 64-bit integer exactly.
            snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(measured[i].output_hash));
            each["output_fnv1a64"] = hash;
        }
        nlohmann::json all = nlohmann::json::array();
        for (const Run &run : runs)
            all.push_back({{"wall_s", run.wall},
                           {"user_s", run.user},
                           {"sys_s", run.sys},
                           {"max_rss_kib", run.max_rss_kib},
                           {"page_faults", run.page_faults},
                           {"context_switches", run.context_switches}});
        each["runs"] = all;
        commands.push_back(each);
    }
    result["commands"] = commands;
    printf("%s\n", result.dump(2).c_str());
}

// Accepts text only if strtol consumes all of it, so "5x" and "" are both refused. value is
// written only on success, and the upper bound keeps the cast to int in range.
bool parse_count(const char *text, int minimum, int &value)
{
    char *end = nullptr;
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < minimum || parsed > 100000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// 0 ok, 2 usage (message printed).
int parse(int argc, char **argv, Options &options)
{
    int i = 1;
    // Options end at the first "---"; whatever follows belongs to the commands, so a child's own
    // flags are not read here.
    for (; i < argc && strcmp(argv[i], "---") != 0; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            exit(0);
        } else if ((arg == "-r" || arg == "--repeats") && has_value) {
            if (!parse_count(argv[++i], 1, options.repeats)) {
                fprintf(stderr, "compare: --repeats needs a whole number >= 1, not '%s'\n", argv[i]);
                return 2;
            }
        } else if ((arg == "-w" || arg == "--warmup") && has_value) {
            if (!parse_count(argv[++i], 0, options.warmup)) {
                fprintf(stderr, "compare: --warmup needs a whole number >= 0, not '%s'\n", argv[i]);
                return 2;
            }
        } else if ((arg == "-t" || arg == "--title") && has_value) {
            options.title = argv[++i];
        } else if ((arg == "-a" || arg == "--after") && has_value) {
            options.after = argv[++i];
        } else if (arg == "--null") {
            options.null_output = true;
        } else if (arg == "--json") {
            options.json = true;
        } else {
            fprintf(stderr, "compare: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // At the top of each pass i stands on a "---". For example, --- a cat f --- b dd x gives label
    // a with argv cat f, then label b with argv dd x.
    while (i < argc) {
        ++i;  // the "---"
        Command command;
        for (; i < argc && strcmp(argv[i], "---") != 0; ++i) {
            if (command.label.empty())
                command.label = argv[i];
            else
                command.argv.push_back(argv[i]);
        }
        if (command.argv.empty()) {
            fprintf(stderr, "compare: each '---' needs a label and a command\n%s", kUsage);
            return 2;
        }
        options.commands.push_back(command);
    }
    if (options.commands.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    const int usage = parse(argc, argv, options);
    if (usage != 0)
        return usage;

    StderrFile errors;
    // Sized up front, so measured[i] belongs to options.commands[i] throughout.
    std::vector<Measured> measured(options.commands.size());
    for (int round = 0; round < options.warmup; ++round) {
        for (size_t i = 0; i < options.commands.size(); ++i) {
            Run run;
            // The standard starting value of 64-bit FNV-1a. A command that writes nothing leaves
            // it unchanged, so silent commands compare as equal.
            uint64_t hash = 0xcbf29ce484222325ull;
            // The || skips the --after command when the run itself failed, so whatever that run
            // left behind stays in place.
            if (!run_once(options.commands[i], options, errors, run, round == 0 ? &hash : nullptr) ||
                !run_after(options))
                return 1;
            if (round == 0) {
                measured[i].output_hash = hash;
                measured[i].hashed = !options.null_output;
            }
        }
    }
    // Rounds are the outer loop so that slow drift, such as a warming CPU or changing background
    // load, is spread over the commands rather than falling on one of them.
    for (int round = 0; round < options.repeats; ++round) {
        for (size_t i = 0; i < options.commands.size(); ++i) {
            Run run;
            if (!run_once(options.commands[i], options, errors, run, nullptr) || !run_after(options))
                return 1;
            measured[i].runs.push_back(run);
        }
    }

    if (options.json)
        print_json(options, measured);
    else
        print_table(options, measured);
    return 0;
}
