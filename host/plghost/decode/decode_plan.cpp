#include "decode_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "file_paths.h"

namespace {

// The same file: a regular file or a block device seen through two names or
// descriptors. Pipes, terminals and character devices are never "the input".
bool same_file(const struct stat &a, const struct stat &b)
{
    return (S_ISREG(a.st_mode) || S_ISBLK(a.st_mode)) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool input_stat(const std::string &input, struct stat *st)
{
    return input == "-" ? fstat(STDIN_FILENO, st) == 0 : stat(input.c_str(), st) == 0;
}

// Whether `output` (a path, or "-" / "/dev/stdout" for `standard_output`)
// is the same file as `input` ("-": standard input): one regular file or
// block device, whatever the path or link.
bool output_is_input(const std::string &output, const std::string &input, FILE *standard_output)
{
    struct stat in, out;
    if (!input_stat(input, &in))
        return false;
    if (is_standard_stream(output))
        return fstat(fileno(standard_output), &out) == 0 && same_file(in, out);
    return stat(output.c_str(), &out) == 0 && same_file(in, out);
}

// An existing folder, or a name ending in "/" (a folder to create).
bool names_folder(const std::string &output)
{
    if (output.empty() || is_standard_stream(output))
        return false;
    struct stat st;
    return output.back() == '/' || (stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

using Kind = PlanRefusal::Kind;

PlanRefusal refusal(Kind kind, std::string option = std::string(), std::string other = std::string())
{
    PlanRefusal refusal;
    refusal.kind = kind;
    refusal.option = std::move(option);
    refusal.other = std::move(other);
    return refusal;
}

// Standard input can be read only once: a second reading would find it
// empty or cut.
bool names_standard_input_twice(const std::vector<std::string> &files)
{
    return std::count(files.begin(), files.end(), "-") > 1;
}

PlannedDecode refused(int exit_code, std::vector<PlanRefusal> refusals)
{
    PlannedDecode planned;
    planned.exit_code = exit_code;
    planned.refusals = std::move(refusals);
    return planned;
}

PlannedDecode refused(PlanRefusal usage)
{
    return refused(kExitUsage, {std::move(usage)});
}

// Two inputs with one output name, or an output that is one of the inputs.
PlannedDecode refuse_clashes(const std::vector<std::string> &files, const std::vector<std::string> &outputs,
                             FILE *results)
{
    std::vector<PlanRefusal> clashes;
    std::map<std::string, size_t> first_with_output;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto placed = first_with_output.emplace(outputs[i], i);
        if (!placed.second) {
            PlanRefusal clash = refusal(Kind::same_output, std::string(), files[i]);
            clash.input = files[placed.first->second];
            clash.output = outputs[i];
            clashes.push_back(clash);
        }
    }
    if (!clashes.empty())
        return refused(kExitUsage, clashes);
    for (const std::string &output : outputs) {
        for (const std::string &file : files) {
            if (output_is_input(output, file, results)) {
                PlanRefusal clash = refusal(Kind::output_is_input);
                clash.input = file;
                clash.output = output;
                clashes.push_back(clash);
                break;
            }
        }
    }
    return clashes.empty() ? PlannedDecode() : refused(kExitUsage, clashes);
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

PlannedDecode plan_decode(const DecodeOptions &options, FILE *results)
{
    const std::vector<std::string> &files = options.files;
    // The times' own forms were read with the command line; a time that
    // rounds to the start's sample is the open's to refuse (file_source.h).
    if (options.until && at_or_before(options.until->time, options.start ? options.start->time : ExactTime()))
        return refused(refusal(Kind::until_not_after_start, options.until->text,
                               options.start ? options.start->text : ""));

    if (names_standard_input_twice(files))
        return refused(refusal(Kind::standard_input_repeated));
    const bool several = files.size() > 1;
    if (several) {
        if (is_standard_stream(options.output))
            return refused(refusal(Kind::several_to_standard_output));
        if (std::find(files.begin(), files.end(), "-") != files.end())
            return refused(refusal(Kind::standard_input_with_others));
        // A name that is neither is most likely meant as a file, as flac's
        // -o always is: it is refused rather than made a folder.
        struct stat st;
        if (!options.output.empty() && !names_folder(options.output))
            return refused(refusal(stat(options.output.c_str(), &st) == 0 ? Kind::output_is_a_file
                                                                          : Kind::output_not_a_folder,
                                   options.output));
    }
    // Several files always go into -o's folder; one file only when -o names a folder.
    const std::string folder = several || names_folder(options.output) ? options.output : std::string();
    const bool named_output = !options.output.empty() && folder.empty();
    if (files.front() == "-" && !named_output) {
        if (!folder.empty())
            return refused(refusal(Kind::standard_input_into_folder, options.output));
        return refused(refusal(Kind::standard_input_needs_output));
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

    const ThreadShare share = plan_threads(files.size(), options.jobs);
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
        plan.source.keep_going = options.keep_going;
        plan.output = outputs[i];
        plan.format = named_output ? options.format.value_or(format_of_name(options.output)) : default_format;
        plan.overwrite = options.overwrite;
        plan.check_md5 = options.check_md5;
        planned.plans.push_back(plan);
    }
    return planned;
}

PlannedDecode plan_test(const TestOptions &options)
{
    if (names_standard_input_twice(options.files)) {
        PlanRefusal repeated = refusal(Kind::standard_input_repeated);
        repeated.command = "test";
        return refused(repeated);
    }
    const ThreadShare share = plan_threads(options.files.size(), options.jobs);
    PlannedDecode planned;
    planned.files_at_once = share.files_at_once;
    for (const std::string &file : options.files) {
        DecodePlan plan;
        plan.source.input = file;
        plan.source.input_format = options.input_format;
        plan.source.threads = share.threads_per_file;
        plan.source.keep_going = options.keep_going;
        plan.writes_output = false;
        planned.plans.push_back(plan);
    }
    return planned;
}
