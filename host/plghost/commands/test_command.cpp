#include "test_command.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "decode_reasons.h"
#include "failure_words.h"
#include "file_names.h"
#include "flac_header.h"
#include "host_session.h"
#include "ordered_pool.h"
#include "plugin_output.h"
#include "reports.h"
#include "shared_input.h"
#include "stream_signature.h"

namespace {

using Result = TestVerdict::Result;

TestVerdict verdict_of(Result result, std::string text)
{
    TestVerdict verdict;
    verdict.result = result;
    verdict.text = std::move(text);
    return verdict;
}

// A stream the plug-in opens but whose depth it does not decode to PCM.
bool depth_not_decoded(const host_session::StreamInfo &info)
{
    return info.sample_rate > 0 && info.channels > 0 && info.bits_per_sample > 0 &&
           info.bits_per_sample != 8 && info.bits_per_sample != 16;
}

std::string count_of_files(size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

TestVerdict check_file(const std::string &file, const std::string &input_format, FileProgress *progress)
{
    // A regular file's descriptor is opened here, so that a refusal
    // carries the system's own cause.
    host_session::SharedInput shared;
    host_session::Status opened = host_session::can_share(file) ? shared.open(file) : host_session::Status();
    host_session::Session session;
    FlacHeaderReader header_reader;
    const host_session::ByteObserver observer = header_reader.observer();
    if (opened.ok())
        opened = shared.is_open() ? session.open(shared, input_format, observer)
                                  : session.open(file, input_format, observer);
    const FlacHeader header = header_reader.header();
    const StreamSignature &stored = header.signature;
    if (!opened.ok()) {
        TestVerdict verdict = verdict_of(Result::failed, failure_words(opened, file, header));
        verdict.usage_error = opened.kind == host_session::ErrorKind::unknown_format;
        return verdict;
    }
    const host_session::StreamInfo &info = session.info();
    if (depth_not_decoded(info))
        return verdict_of(Result::not_checked, "not checked (" + std::to_string(info.bits_per_sample) +
                                                   " bits per sample; the plug-in decodes 8 and 16)");
    const std::string undecodable = undecodable_reason(info);
    if (!undecodable.empty())
        return verdict_of(Result::failed, undecodable);
    if (stored.state == StreamSignature::State::unreadable)
        return verdict_of(Result::failed, "cannot read the MD5 signature: " + stored.problem);
    if (progress) {
        progress->sample_rate = info.sample_rate;
        progress->total = info.total_known ? info.total_samples : 0;
    }

    PcmSignature signature(info.bytes_per_sample);
    host_session::PcmBlock block;
    for (;;) {
        const host_session::Status read = session.read(block);
        if (!read.ok())
            return verdict_of(Result::failed, stopped_reason(file, info, session.position(), read));
        if (block.samples == 0)
            break;
        signature.add(block.bytes.data(), block.bytes.size());
        if (progress)
            progress->add(block.samples);
    }
    if (session.position() == 0)
        return verdict_of(Result::failed, "no audio decoded");
    if (stored.state == StreamSignature::State::absent)
        return verdict_of(Result::passed, "no MD5 signature (decoded ok)");
    if (signature.digest() != stored.digest)
        return verdict_of(Result::failed, "MD5 mismatch");
    return verdict_of(Result::passed, "ok");
}

}  // namespace

TestVerdict test_file(const std::string &file, const std::string &input_format, FileProgress *progress)
{
    try {
        return check_file(file, input_format, progress);
    } catch (const std::bad_alloc &) {
        return verdict_of(Result::failed, "out of memory");
    }
}

int run_test(const TestOptions &options, FILE *results)
{
    const std::string repeated = standard_input_repeated(options.files);
    if (!repeated.empty()) {
        report_line(repeated + " (plghost test --help)");
        return kExitUsage;
    }
    const int jobs = options.jobs > 0 ? options.jobs : available_cores();
    std::deque<FileProgress> progress;
    for (const std::string &file : options.files)
        progress.emplace_back().name = file;
    std::vector<TestVerdict> verdicts(options.files.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    size_t not_checked = 0;
    bool usage_error = false;

    // A file that fails while others are under way is checked again alone,
    // as one file at a time would check it: a descriptor or memory the
    // others held costs parallelism, never a verdict (under a memory limit
    // an allocation that fails inside the decoder can look like damage).
    std::mutex mutex;
    std::condition_variable changed;
    size_t under_way = 0;
    bool alone_running = false;
    run_in_order(
        options.files.size(), jobs,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !alone_running; });
            ++under_way;
            lock.unlock();
            verdicts[index] = test_file(options.files[index], options.input_format, &progress[index]);
            lock.lock();
            const bool beside_others = under_way > 1;
            --under_way;
            changed.notify_all();
            if (verdicts[index].result == Result::failed && !verdicts[index].usage_error && beside_others) {
                changed.wait(lock, [&] { return under_way == 0 && !alone_running; });
                alone_running = true;
                lock.unlock();
                progress[index].done = 0;
                verdicts[index] = test_file(options.files[index], options.input_format, &progress[index]);
                lock.lock();
                alone_running = false;
                changed.notify_all();
            }
            progress[index].state = FileProgress::finished;
        },
        [&](size_t index) {
            const TestVerdict &verdict = verdicts[index];
            failed += verdict.result == Result::failed ? 1 : 0;
            not_checked += verdict.result == Result::not_checked ? 1 : 0;
            usage_error = usage_error || verdict.usage_error;
            sync_plugin_output();
            display.print(results, shown_name(options.files[index]) + ": " + verdict.text + "\n");
        });
    display.stop();
    std::string summary;
    if (failed > 0)
        summary =
            std::to_string(failed) + " of " + std::to_string(options.files.size()) + " files failed the test";
    if (not_checked > 0)
        summary += (summary.empty() ? "" : ", ") + count_of_files(not_checked) + " not checked";
    if (!summary.empty())
        report_line(summary);
    if (failed > 0)
        return usage_error ? kExitUsage : kExitFileError;
    return kExitSuccess;
}
