#include "decode_command.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>

#include "decode_file.h"
#include "failure_words.h"
#include "file_names.h"
#include "ordered_pool.h"
#include "plugin_output.h"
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
    const PlannedDecode planned = plan_decode(options);
    if (planned.exit_code != kExitSuccess) {
        for (const std::string &message : planned.messages)
            report_line(message);
        return planned.exit_code;
    }
    if (!planned.output_folder.empty() && !make_folders(planned.output_folder))
        return report_failure(shown_name(planned.output_folder),
                              "cannot create the folder: " + system_words(errno));

    const std::vector<DecodePlan> &plans = planned.plans;
    const bool several = plans.size() > 1;
    std::deque<FileProgress> progress;
    for (const DecodePlan &plan : plans)
        progress.emplace_back().name = plan.input;
    std::vector<DecodeOutcome> outcomes(plans.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    int exit_code = kExitSuccess;

    run_in_order(
        plans.size(), planned.files_at_once,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            outcomes[index] = decode_file(plans[index], &progress[index], results);
            progress[index].state =
                outcomes[index].exit_code == kExitSuccess ? FileProgress::finished : FileProgress::failed;
        },
        [&](size_t index) {
            const DecodeOutcome &outcome = outcomes[index];
            sync_plugin_output();
            if (outcome.exit_code != kExitSuccess) {
                ++failed;
                exit_code = std::max(exit_code, outcome.exit_code);
                display.print(stderr, "plghost: " + outcome.message + "\n");
            } else if (several) {
                display.print(results, shown_name(plans[index].input) + " -> " +
                                           shown_name(plans[index].output) + "\n");
            }
        });
    display.stop();
    remove_empty_created_folders();
    if (several && failed > 0)
        report_line(std::to_string(failed) + " of " + std::to_string(plans.size()) + " files failed");
    return exit_code;
}
