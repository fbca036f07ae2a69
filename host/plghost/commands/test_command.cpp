#include "test_command.h"

#include <new>
#include <utility>

#include "decode_plan.h"
#include "file_names.h"
#include "file_source.h"
#include "ordered_pool.h"
#include "reports.h"
#include "signature_sink.h"
#include "test_words.h"
#include "usage_words.h"

namespace {

using Result = TestVerdict::Result;
using Kind = FileFailure::Kind;

TestVerdict failed_with(FileFailure failure)
{
    TestVerdict verdict;
    verdict.result = failure.kind == Kind::depth_not_decoded ? Result::not_checked : Result::failed;
    verdict.failure = std::move(failure);
    return verdict;
}

TestVerdict check_file(const std::string &file, const std::string &input_format, int threads,
                       FileProgress *progress)
{
    SourceRequest request;
    request.input = file;
    request.input_format = input_format;
    request.threads = threads;
    FileSource source;
    if (std::optional<FileFailure> failed = source.open(request))
        return failed_with(std::move(*failed));
    const CompletedPlan &plan = source.plan();
    const StreamSignature &stored = plan.header.signature;
    if (stored.state == StreamSignature::State::unreadable) {
        FileFailure failed = source.stopped(SourceEnd());
        failed.kind = Kind::signature_unreadable;
        return failed_with(std::move(failed));
    }

    SignatureSink signature(stored, plan.info.bytes_per_sample);
    const SourceEnd end = source.read(progress, [&signature](std::vector<uint8_t> &pcm) {
        signature.write(pcm);
        return true;
    });
    TestVerdict verdict;
    if (!end.status.ok()) {
        verdict = failed_with(source.stopped(end));
    } else if (signature.bytes() == 0) {
        FileFailure failed = source.stopped(end);
        failed.kind = Kind::no_audio;
        verdict = failed_with(std::move(failed));
    } else if (!signature.checks()) {
        verdict.result = Result::passed_unsigned;
    } else if (!signature.matches()) {
        FileFailure failed = source.stopped(end);
        failed.kind = Kind::md5_mismatch;
        verdict = failed_with(std::move(failed));
    } else {
        verdict.result = Result::passed;
    }
    verdict.sessions_decoding = end.sessions_decoding;
    return verdict;
}

}  // namespace

TestVerdict test_file(const std::string &file, const std::string &input_format, int threads,
                      FileProgress *progress)
{
    try {
        return check_file(file, input_format, threads, progress);
    } catch (const std::bad_alloc &) {
        FileFailure failed;
        failed.kind = Kind::out_of_memory;
        failed.input = file;
        return failed_with(std::move(failed));
    }
}

int run_test(const TestOptions &options, FILE *results)
{
    if (!standard_input_repeated(options.files).empty()) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::standard_input_repeated;
        mistake.command = "test";
        report_line(usage_line(mistake));
        return kExitUsage;
    }
    // Threads are shared as decode shares them: files at once, and the rest
    // of the threads cutting fewer files than threads into segments.
    const ThreadShare share = share_threads(
        options.files.size(), options.jobs > 0 ? options.jobs : available_cores(), available_cores());
    std::deque<FileProgress> progress;
    for (const std::string &file : options.files)
        progress.emplace_back().name = file;
    std::vector<TestVerdict> verdicts(options.files.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    size_t not_checked = 0;
    int exit_code = kExitSuccess;

    // A file that ran out of descriptors or memory beside others is checked
    // again once one of them has ended, as one file at a time would check it.
    run_in_order_within_limits(
        options.files.size(), share.files_at_once,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            progress[index].done = 0;
            TestVerdict &verdict = verdicts[index];
            verdict = test_file(options.files[index], options.input_format, share.threads_per_file,
                                &progress[index]);
            if (verdict.result == Result::failed && short_of_resources(*verdict.failure))
                return WorkEnd::short_of_resources;
            progress[index].state =
                verdict.result == Result::failed ? FileProgress::failed : FileProgress::finished;
            return WorkEnd::done;
        },
        [&](size_t index) {
            const TestVerdict &verdict = verdicts[index];
            if (verdict.result == Result::failed) {
                ++failed;
                exit_code = std::max(exit_code, file_failure_exit_code(*verdict.failure));
            }
            not_checked += verdict.result == Result::not_checked ? 1 : 0;
            result_line(results, verdict_line(options.files[index], verdict), &display);
        });
    display.stop();
    const std::string summary = test_summary_words(failed, not_checked, options.files.size());
    if (!summary.empty())
        report_line(summary);
    return exit_code;
}
