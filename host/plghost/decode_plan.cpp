/*
 * Turns the parsed command line into one plan per file, or into refusals before any file is
 * decoded. With several files the output option names a folder, each output name is derived from
 * its input, and the whole set is checked for clashes; a single file keeps the output option as
 * given. The threads are then shared out once, and every plan gets the same number. The file list
 * must not be empty, since the single-file branch reads its first entry.
 */
#include "decode_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "file_names.h"
#include "host_session.h"
#include "ordered_pool.h"
#include "signal_cleanup.h"

namespace {

bool format_registered(const std::string &name)
{
    for (const host_session::FormatEntry &format : host_session::registered_formats()) {
        if (format.name == name)
            return true;
    }
    return false;
}

PlannedDecode refused(int exit_code, std::vector<std::string> messages)
{
    PlannedDecode planned;
    planned.exit_code = exit_code;
    planned.messages = std::move(messages);
    return planned;
}

// Two inputs with one output name, or an output that is one of the inputs.
PlannedDecode refuse_clashes(const std::vector<std::string> &files, const std::vector<std::string> &outputs)
{
    std::vector<std::string> clashes;
    // Maps an output name to the first file that claimed it; emplace leaves an earlier entry
    // alone. Inputs a/x.flac and b/x.flac both lead to x.wav, and a third such file is reported
    // against the first one again.
    std::map<std::string, size_t> first_with_output;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto placed = first_with_output.emplace(outputs[i], i);
        if (!placed.second)
            clashes.push_back(files[placed.first->second] + " and " + files[i] + " would both be written to " +
                              outputs[i]);
    }
    if (!clashes.empty())
        return refused(kExitUsage, clashes);

    // The same file is the same device and inode, whatever the path or link.
    std::map<std::pair<dev_t, ino_t>, size_t> inputs;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        // An input that cannot be examined, or is no regular file, is left out and causes no
        // refusal here.
        if (stat(files[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inputs.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        struct stat st;
        // An output that does not exist yet cannot be one of the inputs.
        if (stat(outputs[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto input = inputs.find(std::make_pair(st.st_dev, st.st_ino));
        if (input != inputs.end())
            clashes.push_back(outputs[i] + ": is the input file " + files[input->second]);
    }
    // Overwriting an input is a file error, whereas clashing names were a usage error and have
    // already returned.
    return clashes.empty() ? PlannedDecode() : refused(kExitFileError, clashes);
}

}  // namespace

const char *output_format_name(OutputFormat format) { return format == OutputFormat::raw ? "raw" : "wav"; }

ThreadShare share_threads(size_t files, int jobs)
{
    ThreadShare share;
    jobs = std::max(jobs, 1);
    // Every file being written holds one of the temporary-file slots.
    const int most_files = std::min(jobs, kMostTemporaryFiles / 2);
    // No files count as one. The minimum is taken in size_t, so a very long list cannot overflow
    // int before it is capped.
    share.files_at_once = static_cast<int>(std::min<size_t>(std::max<size_t>(files, 1), most_files));
    // With 8 jobs and 3 files, all 3 run at once if the slots allow and get 8 / 3 = 2 threads
    // each, the remainder staying unused. With as many files as jobs or more, each file gets one
    // thread.
    share.threads_per_file = files < static_cast<size_t>(jobs) ? std::max(1, jobs / share.files_at_once) : 1;
    return share;
}

PlannedDecode plan_decode(const DecodeOptions &options)
{
    const std::vector<std::string> &files = options.files;
    const bool several = files.size() > 1;
    std::vector<std::string> outputs;
    std::string folder;
    if (several) {
        if (is_standard_stream(options.output))
            return refused(kExitUsage, {"several files cannot all go to standard output: -o names their folder"});
        if (std::find(files.begin(), files.end(), "-") != files.end())
            return refused(kExitUsage, {"standard input can only be decoded on its own"});
        if (!options.input_format.empty() && !format_registered(options.input_format))
            return refused(kExitUsage,
                           {"unknown input format '" + options.input_format + "' (plghost formats lists them)"});
        folder = options.output;
        for (const std::string &file : files) {
            const std::string name = default_output_name(file, output_format_name(options.format));
            // The slash is added only where the folder lacks one: both "out" and "out/" give
            // "out/x.wav".
            outputs.push_back(folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name);
        }
        PlannedDecode clashes = refuse_clashes(files, outputs);
        if (clashes.exit_code != kExitSuccess)
            return clashes;
    } else {
        if (files.front() == "-" && options.output.empty())
            return refused(kExitUsage,
                           {"reading standard input needs an output: -o OUT (or -o - for standard output)"});
        // An empty name stays empty in the plan; decode_file replaces it with the default name.
        outputs.push_back(options.output);
    }

    // Zero or a negative job count means one thread per available core.
    const ThreadShare share = share_threads(files.size(), options.jobs > 0 ? options.jobs : available_cores());
    PlannedDecode planned;
    planned.output_folder = folder;
    planned.files_at_once = share.files_at_once;
    for (size_t i = 0; i < files.size(); ++i) {
        DecodePlan plan;
        plan.input = files[i];
        plan.input_format = options.input_format;
        plan.output = outputs[i];
        plan.format = options.format;
        plan.overwrite = options.overwrite;
        plan.start = options.start;
        plan.threads = share.threads_per_file;
        planned.plans.push_back(plan);
    }
    return planned;
}
