/*
 * Runs the planned files through the pipeline and turns each outcome into a verdict, tallying
 * failed and unchecked files apart. Text verdicts are printed as outcomes arrive, whereas JSON
 * verdicts are held back because their single line also carries the totals. The exit code is
 * settled only after the last outcome.
 */
#include "test_command.h"

#include <algorithm>
#include <deque>

#include "damage_words.h"
#include "decode_words.h"
#include "exit_codes.h"
#include "file_failure_words.h"
#include "file_pipeline.h"
#include "test_json.h"
#include "test_words.h"

int run_test(const TestOptions &options, const Printer &printer)
{
    const PlannedDecode planned = plan_test(options);
    if (planned.exit_code != kExitSuccess) {
        for (const PlanRefusal &refusal : planned.refusals)
            printer.report(plan_refusal_line(refusal));
        return planned.exit_code;
    }
    std::deque<FileProgress> progress;
    for (const std::string &file : options.files)
        follow_file(progress, file);
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    size_t not_checked = 0;
    int exit_code = kExitSuccess;
    std::vector<nlohmann::ordered_json> verdicts;
    // The index given to the callback is used on both planned.plans and options.files, so plan i
    // has to belong to file i.
    run_files(planned.plans, planned.files_at_once, progress, printer.results(),
              [&](size_t index, const FileOutcome &outcome) {
                  // The plan takes part in deciding what counts as a failure. A true answer must
                  // imply that outcome.input is set, as it is dereferenced for the exit code.
                  if (counts_as_failed(planned.plans[index], outcome)) {
                      ++failed;
                      exit_code = std::max(exit_code, file_failure_exit_code(*outcome.input));
                  }
                  not_checked += outcome.depth_not_decoded() ? 1 : 0;
                  if (options.json) {
                      verdicts.push_back(test_file_json(options.files[index], outcome));
                      // Leaves before the text output, so JSON mode prints no damaged stretches or
                      // verdict lines here.
                      return;
                  }
                  // Tests the input failure itself, not the failed count, so stretches are also
                  // listed for an outcome that was not counted as failed.
                  if (outcome.input)
                      for (const std::string &line : damaged_stretch_lines(*outcome.input, false))
                          printer.result(line, &display);
                  printer.result(verdict_line(options.files[index], outcome), &display);
              });
    display.stop();
    // A file not checked is no file that passed: `test && ...` must not
    // take it for one. Its line and the summary say why.
    if (not_checked > 0)
        exit_code = std::max<int>(exit_code, kExitFileError);
    if (options.json)
        printer.result(test_json_line(verdicts, failed, not_checked));
    const std::string summary = test_summary_words(failed, not_checked, options.files.size());
    if (!summary.empty())
        printer.report(summary);
    return exit_code;
}
