/*
 * Decodes a list of files on a pool of threads and reports each outcome in input order. With
 * several files, run_decode_files first derives an output path for each input and refuses bad
 * combinations; the output folder is created only once nothing was refused. A lone file skips
 * those steps. Each worker then runs run_decode on its own copy of the options and leaves the exit
 * code and captured messages in file_results, where the reporting step picks them up. A file's
 * name, output, progress entry and result all share one index.
 */
#include "batch_decode.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "ordered_pool.h"
#include "output_file.h"
#include "plugin_output.h"
#include "report_capture.h"

namespace {

bool is_standard_stream(const std::string &path) { return path == "-" || path == "/dev/stdout"; }

// mkdir -p: every missing folder on the way.
bool make_folders(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        // The stat succeeded and so set no error, but the caller builds its message from errno.
        errno = ENOTDIR;
        return false;
    }
    std::string parent = path;
    // Trailing slashes go first, or the folder would be taken for its own parent: "out/wav/"
    // becomes "out/wav", and the recursion then makes "out".
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(parent.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may create the folder between the stat
    // above and this call.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

int usage_error(const std::string &message)
{
    report_line(message);
    return kExitUsage;
}

bool format_registered(const std::string &name)
{
    for (const host_session::FormatEntry &format : host_session::registered_formats()) {
        if (format.name == name)
            return true;
    }
    return false;
}

// The refusals that stop a batch before any work: two inputs with one
// output name, or an output that is one of the inputs. Empty when none.
struct Refusal {
    int exit_code = kExitSuccess;
    std::vector<std::string> messages;  // for report_line, one a clash
};

// Compares the output names first and the files on disk second. A name clash returns before the
// second pass, so the messages of one refusal are all of one kind, and the exit code tells which:
// 2 for a shared name, 1 for an output that is an input.
Refusal refuse_clashes(const std::vector<std::string> &files, const std::vector<std::string> &outputs)
{
    Refusal refusal;
    std::map<std::string, size_t> first_with_output;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // emplace keeps the first entry, so later inputs are reported against the first one with
        // that name: a/x.flac, b/x.flac and c/x.flac in one batch give two messages, both naming
        // a/x.flac.
        const auto placed = first_with_output.emplace(outputs[i], i);
        if (!placed.second) {
            refusal.exit_code = kExitUsage;
            refusal.messages.push_back(files[placed.first->second] + " and " + files[i] +
                                       " would both be written to " + outputs[i]);
        }
    }
    if (refusal.exit_code != kExitSuccess)
        return refusal;

    // The same file is the same device and inode, whatever the path or link.
    std::map<std::pair<dev_t, ino_t>, size_t> inputs;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        if (stat(files[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inputs.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        struct stat st;
        // An output that does not exist yet cannot be an input. stat follows links, so an output
        // that is a link to an input is found too.
        if (stat(outputs[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto input = inputs.find(std::make_pair(st.st_dev, st.st_ino));
        if (input != inputs.end()) {
            refusal.exit_code = kExitFileError;
            refusal.messages.push_back(outputs[i] + ": is the input file " + files[input->second]);
        }
    }
    return refusal;
}

struct FileResult {
    int exit_code = kExitSuccess;
    std::string report;  // failure lines, in the order they were made
};

}  // namespace

ThreadShare share_threads(size_t files, int jobs)
{
    ThreadShare share;
    jobs = std::max(jobs, 1);
    // Every file being written holds one of the output clean-up slots.
    const int most_files = std::min(jobs, kMostOpenOutputs / 2);
    share.files_at_once = static_cast<int>(std::min<size_t>(std::max<size_t>(files, 1), most_files));
    // Divides by files_at_once rather than by the file count, so a cap on open files leaves more
    // threads to each. With 8 jobs and 3 files, all 3 running at once, each gets 8 / 3 = 2
    // threads; with 8 files or more, each gets one.
    share.threads_per_file = files < static_cast<size_t>(jobs) ? std::max(1, jobs / share.files_at_once) : 1;
    return share;
}

int run_decode_files(const BatchDecodeOptions &options, FILE *results)
{
    const std::vector<std::string> &files = options.files;
    const bool several = files.size() > 1;
    const std::string extension = options.decode.output_format;
    std::vector<std::string> outputs;
    if (several) {
        if (is_standard_stream(options.output))
            return usage_error("several files cannot all go to standard output: -o names their folder");
        if (std::find(files.begin(), files.end(), "-") != files.end())
            return usage_error("standard input can only be decoded on its own");
        // Checked once here, so that a mistyped format gives one message instead of a failure for
        // each file.
        if (!options.decode.input_format.empty() && !format_registered(options.decode.input_format))
            return usage_error("unknown input format '" + options.decode.input_format +
                               "' (plghost formats lists them)");
        const std::string folder = options.output.empty() ? std::string() : options.output;
        for (const std::string &file : files) {
            const std::string name = default_output_name(file, extension);
            // "wav" and "wav/" both give "wav/song.wav"; without a folder the bare name lands in
            // the current one.
            outputs.push_back(folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name);
        }
        const Refusal refusal = refuse_clashes(files, outputs);
        if (refusal.exit_code != kExitSuccess) {
            for (const std::string &message : refusal.messages)
                report_line(message);
            return refusal.exit_code;
        }
        if (!folder.empty() && !make_folders(folder))
            return report_failure(folder, std::string("cannot create the folder: ") + strerror(errno));
    } else {
        outputs.push_back(options.output);
    }

    const int jobs = options.jobs > 0 ? options.jobs : available_cores();
    const ThreadShare share = share_threads(files.size(), jobs);
    // A deque builds its entries in place and never moves them while growing at the end, so the
    // entry type need not be movable. The display and the workers refer to these entries, so they
    // must outlive both.
    std::deque<FileProgress> progress;
    for (const std::string &file : files)
        progress.emplace_back().name = file;
    std::vector<FileResult> file_results(files.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    int exit_code = kExitSuccess;

    run_in_order(
        files.size(), share.files_at_once,
        [&](size_t index) {
            // Each worker needs its own copy, since the fields set below differ from file to file.
            DecodeOptions decode = options.decode;
            decode.file = files[index];
            decode.output = outputs[index];
            decode.jobs = share.threads_per_file;
            decode.progress = &progress[index];
            progress[index].state = FileProgress::running;
            // Must exist before run_decode starts: it collects what report_line says on this
            // thread, which the reporting step prints when the file's turn comes.
            ReportCapture capture;
            file_results[index].exit_code = run_decode(decode, results);
            file_results[index].report = capture.text();
            progress[index].state = FileProgress::finished;
        },
        [&](size_t index) {
            const FileResult &result = file_results[index];
            if (result.exit_code != kExitSuccess) {
                ++failed;
                // The highest code wins: one file ending in 1 and another in 2 make the whole run
                // answer 2. This count and code have no lock, so the reporting step must run for
                // one file at a time.
                exit_code = std::max(exit_code, result.exit_code);
            }
            sync_plugin_output();
            if (!result.report.empty())
                display.print(stderr, result.report);
            if (several && result.exit_code == kExitSuccess)
                display.print(results, files[index] + " -> " + outputs[index] + "\n");
        });
    // The display ends before the closing count, which goes through report_line and not through
    // display.print.
    display.stop();
    if (several && failed > 0)
        report_line(std::to_string(failed) + " of " + std::to_string(files.size()) + " files failed");
    return exit_code;
}
