#include "decode_command.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>

#include "decode_file.h"
#include "decode_words.h"
#include "file_names.h"
#include "ordered_pool.h"
#include "signal_cleanup.h"

namespace {

// mkdir -p: every missing folder on the way, each noted as created.
bool make_folders(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(parent.substr(0, slash)))
        return false;
    return create_folder(path) || errno == EEXIST;
}

}  // namespace

int run_decode(const DecodeOptions &options, FILE *results)
{
    const PlannedDecode planned = plan_decode(options, results);
    if (planned.exit_code != kExitSuccess) {
        for (const PlanRefusal &refusal : planned.refusals)
            report_line(plan_refusal_line(refusal));
        return planned.exit_code;
    }
    if (!planned.output_folder.empty() && !make_folders(planned.output_folder))
        return report_failure(shown_name(planned.output_folder), folder_not_created_words(errno));

    const std::vector<DecodePlan> &plans = planned.plans;
    const bool several = plans.size() > 1;
    std::deque<FileProgress> progress;
    for (const DecodePlan &plan : plans)
        progress.emplace_back().name = plan.source.input;
    std::vector<DecodeOutcome> outcomes(plans.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    int exit_code = kExitSuccess;

    // A file that ran out of descriptors or memory beside others is decoded
    // again, from the start, once one of them has ended: it left nothing.
    run_in_order_within_limits(
        plans.size(), planned.files_at_once,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            progress[index].done = 0;
            outcomes[index] = decode_file(plans[index], &progress[index], results);
            if (!outcomes[index].ok() && short_of_resources(outcomes[index]))
                return WorkEnd::short_of_resources;
            progress[index].state = outcomes[index].ok() ? FileProgress::finished : FileProgress::failed;
            return WorkEnd::done;
        },
        [&](size_t index) {
            const DecodeOutcome &outcome = outcomes[index];
            if (!outcome.ok()) {
                ++failed;
                exit_code = std::max(exit_code, decode_exit_code(outcome));
                report_line(decode_failure_line(outcome), &display);
            } else if (several) {
                result_line(results, decoded_line(plans[index].source.input, plans[index].output), &display);
            }
        });
    display.stop();
    remove_empty_created_folders();
    if (several && failed > 0)
        report_line(files_failed_words(failed, plans.size()));
    return exit_code;
}
