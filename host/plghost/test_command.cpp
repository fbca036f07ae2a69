/*
 * Decodes files end to end without writing audio and compares an MD5 of the PCM with the signature
 * stored in the stream. run_test hands each file to test_file as a pool job, and a second callback
 * turns the verdicts into result lines, a failure count and the exit code. The two callbacks meet
 * only in the verdict and progress entries of the same index.
 */
#include "test_command.h"

#include <algorithm>

#include "decode_reasons.h"
#include "failure_words.h"
#include "file_names.h"
#include "reports.h"
#include "host_session.h"
#include "ordered_pool.h"
#include "plugin_output.h"
#include "stream_signature.h"

TestVerdict test_file(const std::string &file, const std::string &input_format, FileProgress *progress)
{
    TestVerdict verdict;
    host_session::Session session;
    const host_session::Status opened = session.open(file, input_format);
    if (!opened.ok()) {
        // Only an unknown format name counts as a usage error; run_test then ends with kExitUsage
        // instead of kExitFileError.
        verdict.usage_error = opened.kind == host_session::ErrorKind::unknown_format;
        verdict.text = failure_words(opened, file);
        return verdict;
    }
    const host_session::StreamInfo &info = session.info();
    verdict.text = undecodable_reason(info);
    if (!verdict.text.empty())
        return verdict;
    if (progress) {
        progress->sample_rate = info.sample_rate;
        // A total of 0 stands for a stream that declares no length.
        progress->total = info.total_known ? info.total_samples : 0;
    }

    // The digest grows block by block, so the file's PCM is never held whole.
    PcmSignature signature(info.bytes_per_sample);
    host_session::PcmBlock block;
    for (;;) {
        const host_session::Status read = session.read(block);
        if (!read.ok()) {
            verdict.text = stopped_reason(file, info, session.position(), read);
            return verdict;
        }
        // A successful read of zero samples is the end of the stream; a failed read has already
        // returned above.
        if (block.samples == 0)
            break;
        signature.add(block.bytes.data(), block.bytes.size());
        if (progress)
            progress->add(block.samples);
    }
    // Without this check, a stream that yields no samples could go on to the signature comparison
    // as if it had been decoded.
    if (session.position() == 0) {
        verdict.text = "no audio decoded";
        return verdict;
    }

    const StreamSignature stored = read_stream_signature(file);
    if (!stored.present) {
        verdict.passed = true;
        verdict.text = "no MD5 signature (decoded ok)";
    } else if (signature.digest() == stored.digest) {
        verdict.passed = true;
        verdict.text = "ok";
    } else {
        verdict.text = "MD5 mismatch";
    }
    return verdict;
}

int run_test(const TestOptions &options, FILE *results)
{
    // One "-" anywhere in the list refuses the whole run before any file is opened.
    if (std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
        report_line("test reads the signature from the file itself: standard input cannot be tested");
        return kExitUsage;
    }
    const int jobs = options.jobs > 0 ? options.jobs : available_cores();
    std::deque<FileProgress> progress;
    for (const std::string &file : options.files)
        progress.emplace_back().name = file;
    // Sized in full before the pool starts, so a job can fill its own element without moving the
    // others.
    std::vector<TestVerdict> verdicts(options.files.size());
    ProgressDisplay display(progress, progress_shown(options.progress));
    size_t failed = 0;
    bool usage_error = false;

    run_in_order(
        options.files.size(), jobs,
        [&](size_t index) {
            progress[index].state = FileProgress::running;
            verdicts[index] = test_file(options.files[index], options.input_format, &progress[index]);
            progress[index].state = FileProgress::finished;
        },
        [&](size_t index) {
            const TestVerdict &verdict = verdicts[index];
            if (!verdict.passed)
                ++failed;
            // Sticky: one unknown format decides the exit code for the run, whatever the other
            // files' failures were.
            usage_error = usage_error || verdict.usage_error;
            sync_plugin_output();
            display.print(results, shown_name(options.files[index]) + ": " + verdict.text + "\n");
        });
    display.stop();
    if (failed > 0) {
        report_line(std::to_string(failed) + " of " + std::to_string(options.files.size()) +
                    " files failed the test");
        return usage_error ? kExitUsage : kExitFileError;
    }
    return kExitSuccess;
}
