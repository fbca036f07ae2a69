/*
 * Carries a decode from plan to finished outputs. A refused plan ends the run before the output
 * folder is made; otherwise run_files hands each file's outcome to a callback, which prints its
 * lines and raises the shared exit code and failure count. Lines printed while the progress
 * display is live pass through it, and the closing summary waits until it has stopped.
 */
#include "decode_command.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>

#include "damage_words.h"
#include "decode_words.h"
#include "file_names.h"
#include "file_pipeline.h"
#include "signal_cleanup.h"

namespace {

// mkdir -p: every missing folder on the way, each noted as created.
bool make_folders(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        // stat succeeded and so set no error, yet the caller words its message from errno.
        errno = ENOTDIR;
        return false;
    }
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    // Parents come first: for "out/a/b" with only "out" present, the recursion makes "out/a", then
    // this call makes "out/a/b". A slash at position 0 or none at all ends the climb.
    if (slash != std::string::npos && slash > 0 && !make_folders(parent.substr(0, slash)))
        return false;
    // EEXIST passes because the folder may have appeared since the stat above.
    return create_folder(path) || errno == EEXIST;
}

}  // namespace

int run_decode(const DecodeOptions &options, const Printer &printer)
{
    const PlannedDecode planned = plan_decode(options, printer.results());
    if (planned.exit_code != kExitSuccess) {
        for (const PlanRefusal &refusal : planned.refusals)
            printer.report(plan_refusal_line(refusal));
        return planned.exit_code;
    }
    if (!planned.output_folder.empty() && !make_folders(planned.output_folder))
        return printer.failure(shown_name(planned.output_folder), folder_not_created_words(errno));

    const std::vector<DecodePlan> &plans = planned.plans;
    const bool several = plans.size() > 1;
    // Growing a deque at its end leaves references to earlier entries valid, which a vector would
    // not.
    std::deque<FileProgress> progress;
    for (const DecodePlan &plan : plans)
        follow_file(progress, plan.source.input);
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    int exit_code = kExitSuccess;
    run_files(plans, planned.files_at_once, progress, printer.results(),
              [&](size_t index, const FileOutcome &outcome) {
                  if (!outcome.ok()) {
                      ++failed;
                      // The highest code wins whatever the order: codes 1, 3, 1 end as 3.
                      exit_code = std::max(exit_code, decode_exit_code(outcome));
                      // The damage record is preferred; the input failure stands in when there is
                      // none, and with neither no stretch is listed.
                      const std::optional<FileFailure> &damage =
                          outcome.damage ? outcome.damage : outcome.input;
                      if (damage)
                          for (const std::string &line : damaged_stretch_lines(*damage, true))
                              printer.report(line, &display);
                      printer.report(decode_failure_line(outcome), &display);
                  }
                  // A batch names where each output went, a damaged file's kept one too.
                  if (several && (outcome.ok() || outcome.output_kept))
                      printer.result(decoded_line(plans[index].source.input, plans[index].output), &display);
                  if (outcome.replaced_in_place)
                      printer.report(in_place_replacement_line(*outcome.replaced_in_place), &display);
              });
    display.stop();
    remove_empty_created_folders();
    if (several && failed > 0)
        printer.report(files_failed_words(failed, plans.size()));
    return exit_code;
}
