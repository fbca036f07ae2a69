#include "decode_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "decode_words.h"
#include "file_names.h"
#include "ordered_pool.h"
#include "output_file.h"
#include "signal_cleanup.h"

namespace {

// An existing folder, or a name ending in "/" (a folder to create).
bool names_folder(const std::string &output)
{
    if (output.empty() || is_standard_stream(output))
        return false;
    struct stat st;
    return output.back() == '/' || (stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A usage refusal names the help to read, as every usage error does.
PlannedDecode refused(int exit_code, std::vector<std::string> messages)
{
    PlannedDecode planned;
    planned.exit_code = exit_code;
    for (std::string &message : messages) {
        if (exit_code == kExitUsage && message.find("(plghost ") == std::string::npos)
            message += " (plghost decode --help)";
    }
    planned.messages = std::move(messages);
    return planned;
}

// Two inputs with one output name, or an output that is one of the inputs.
PlannedDecode refuse_clashes(const std::vector<std::string> &files, const std::vector<std::string> &outputs,
                             FILE *results)
{
    std::vector<std::string> clashes;
    std::map<std::string, size_t> first_with_output;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto placed = first_with_output.emplace(outputs[i], i);
        if (!placed.second)
            clashes.push_back(shown_name(files[placed.first->second]) + " and " + shown_name(files[i]) +
                              " would both be written to " + shown_name(outputs[i]));
    }
    if (!clashes.empty())
        return refused(kExitUsage, clashes);
    for (const std::string &output : outputs) {
        for (const std::string &file : files) {
            if (output_is_input(output, file, results)) {
                clashes.push_back(output_is_input_words(output, file));
                break;
            }
        }
    }
    return clashes.empty() ? PlannedDecode() : refused(kExitFileError, clashes);
}

}  // namespace

const char *output_format_name(OutputFormat format)
{
    return format == OutputFormat::raw ? "raw" : "wav";
}

OutputFormat format_of_name(const std::string &path)
{
    const std::string extension = lowercase_extension(path);
    return extension == "raw" || extension == "pcm" ? OutputFormat::raw : OutputFormat::wav;
}

ThreadShare share_threads(size_t files, int jobs, int cores)
{
    ThreadShare share;
    jobs = std::max(std::min(jobs, 4 * std::max(cores, 1)), 1);
    // Every file being written holds one of the temporary-file slots.
    const int most_files = std::min(jobs, kMostTemporaryFiles / 2);
    share.files_at_once = static_cast<int>(std::min<size_t>(std::max<size_t>(files, 1), most_files));
    share.threads_per_file = files < static_cast<size_t>(jobs) ? std::max(1, jobs / share.files_at_once) : 1;
    return share;
}

int threads_worth(int threads, uint64_t samples, int sample_rate)
{
    const uint64_t per_thread = kLeastSecondsPerThread * static_cast<uint64_t>(std::max(sample_rate, 1));
    return static_cast<int>(
        std::max<uint64_t>(1, std::min<uint64_t>(std::max(threads, 1), samples / per_thread)));
}

PlannedDecode plan_decode(const DecodeOptions &options, FILE *results)
{
    const std::vector<std::string> &files = options.files;
    // The times' own forms were read with the command line; a time that
    // rounds to the start's sample is the open's to refuse (file_source.h).
    if (options.until && at_or_before(options.until->time, options.start ? options.start->time : ExactTime()))
        return refused(kExitUsage, {until_not_after_start_words(options.until->text,
                                                                options.start ? options.start->text : "")});

    const std::string repeated = standard_input_repeated(files);
    if (!repeated.empty())
        return refused(kExitUsage, {repeated});
    const bool several = files.size() > 1;
    if (several) {
        if (is_standard_stream(options.output))
            return refused(kExitUsage,
                           {"several files cannot all go to standard output: -o names their folder"});
        if (std::find(files.begin(), files.end(), "-") != files.end())
            return refused(kExitUsage, {"standard input can only be decoded on its own"});
        struct stat st;
        if (!options.output.empty() && options.output.back() != '/' &&
            stat(options.output.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return refused(kExitUsage, {"-o/--output " + shown_name(options.output) +
                                        " is a file, and several inputs go into a folder: -o DIR/"});
    }
    // Several files always go into -o's folder; one file only when -o names a folder.
    const std::string folder = several || names_folder(options.output) ? options.output : std::string();
    const bool named_output = !options.output.empty() && folder.empty();
    if (files.front() == "-" && !named_output) {
        if (!folder.empty())
            return refused(kExitUsage,
                           {"-o/--output " + shown_name(options.output) +
                            " is a folder, and standard input has no name to give the output "
                            "in it: name the file (-o DIR/NAME.wav), or -o - for standard output"});
        return refused(kExitUsage,
                       {"reading standard input needs an output: -o OUT (or -o - for standard output)"});
    }

    const OutputFormat default_format = options.format.value_or(OutputFormat::wav);
    std::vector<std::string> outputs;
    for (const std::string &file : files) {
        const std::string name = default_output_name(file, output_format_name(default_format));
        if (named_output)
            outputs.push_back(options.output);
        else if (folder.empty())
            outputs.push_back(folder_part(file) + name);
        else
            outputs.push_back(folder + (folder.back() == '/' ? "" : "/") + name);
    }
    PlannedDecode clashes = refuse_clashes(files, outputs, results);
    if (clashes.exit_code != kExitSuccess)
        return clashes;

    const ThreadShare share =
        share_threads(files.size(), options.jobs > 0 ? options.jobs : available_cores(), available_cores());
    PlannedDecode planned;
    planned.output_folder = folder;
    planned.files_at_once = share.files_at_once;
    for (size_t i = 0; i < files.size(); ++i) {
        DecodePlan plan;
        plan.source.input = files[i];
        plan.source.input_format = options.input_format;
        plan.source.start = options.start;
        plan.source.until = options.until;
        plan.source.threads = share.threads_per_file;
        plan.output = outputs[i];
        plan.format = named_output ? options.format.value_or(format_of_name(options.output)) : default_format;
        plan.overwrite = options.overwrite;
        plan.check_md5 = options.check_md5;
        planned.plans.push_back(plan);
    }
    return planned;
}
