// plghost: a command-line host that loads media plug-ins and drives their
// input formats and codecs through the host runtime.
#include <stdio.h>
#include <stdlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <new>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "decode_command.h"
#include "describe_commands.h"
#include "ffmpeg_api.h"
#include "file_names.h"
#include "plugin_loader.h"
#include "plugin_output.h"
#include "reports.h"
#include "run_words.h"
#include "signal_cleanup.h"
#include "test_command.h"
#include "usage_errors.h"
#include "version_command.h"

namespace {

// A mistake in the command line, refused before any plug-in is loaded;
// nothing when the command line can run.
std::optional<int> refused_command_line(CommandLine &line, int argc, char **argv)
{
    if (const char *command = line.unknown_command(argc, argv)) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::unknown_command;
        mistake.value = command;
        report_line(usage_line(mistake));
        return kExitUsage;
    }
    CLI::App &app = line.app();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --help-all come this way too, with exit code 0.
        if (error.get_exit_code() == 0)
            return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
        report_line(usage_line(usage_mistake(app, error)));
        return kExitUsage;
    }
    if (line.show_version())
        return std::nullopt;  // --version needs no command and no FILE
    if (line.command() == CommandLine::Command::none) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::no_command;
        report_line(usage_line(mistake));
        return kExitUsage;
    }
    // After the parse, so that a mistaken option is named before a missing
    // FILE.
    if (const std::optional<UsageMistake> mistake = mistake_after_parse(app)) {
        report_line(usage_line(*mistake));
        return kExitUsage;
    }
    return std::nullopt;
}

// Runs the command the line names with the plug-ins of its folder loaded,
// its results going to `results`.
int run_with_plugins(const CommandLine &line, FILE *results)
{
    PluginLoader loader;
    const std::string folder = line.plugin_folder().empty() ? executable_folder() : line.plugin_folder();
    const PluginFolderLoad load = loader.load_folder(folder);
    for (const PluginLoadProblem &problem : load.problems)
        report_line(plugin_problem_line(problem.path, problem.reason));
    if (!load.folder_read)
        return kExitFileError;
    if (loader.plugins().empty())
        report_line(no_plugin_line(folder));
    if (line.show_version())
        return run_version(loader, results);

    // An unknown -f is a usage error before any file is looked at.
    const std::string &input_format = line.input_format();
    if (!input_format.empty() && !input_format_registered(input_format)) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::unknown_input_format;
        mistake.value = input_format;
        report_line(usage_line(mistake));
        return kExitUsage;
    }
    switch (line.command()) {
    case CommandLine::Command::formats: return run_formats(results);
    case CommandLine::Command::probe: return run_probe(line.probe(), results);
    case CommandLine::Command::info: return run_info(line.info(), results);
    case CommandLine::Command::decode: return run_decode(line.decode(), results);
    case CommandLine::Command::test: return run_test(line.test(), results);
    case CommandLine::Command::none: break;
    }
    return kExitSuccess;
}

int run_command_line(int argc, char **argv)
{
    CommandLine line;
    if (const std::optional<int> refused = refused_command_line(line, argc, argv))
        return *refused;
    line.settle();

    install_signal_cleanup();
    // The libraries' own log lines go to stderr, as the plug-ins' do: shown
    // with -v only, so that a failure prints exactly one line of ours.
    av_log_set_level(line.verbose() ? AV_LOG_INFO : AV_LOG_QUIET);
    int status = kExitSuccess;
    FILE *results = stdout;
    {
        PluginOutputCapture capture(line.verbose());
        results = capture.results();
        status = run_with_plugins(line, results);
    }
    if (!close_results(results) && status == kExitSuccess) {
        report_line(standard_output_error_line());
        status = kExitFileError;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
#if defined(M_ARENA_MAX)
    // glibc reserves 64 MiB of address space for each thread's own heap,
    // and a thread refused one maps every allocation apart: under an
    // address-space limit that one thread lives with, sixteen segments'
    // threads would fail for want of it, not of memory. Four heaps cost
    // -j 15 nothing measurable (two cost 5%, one 12%).
    mallopt(M_ARENA_MAX, 4);
#endif
    // Memory that runs out beside a file's own work (in the plans, the lines
    // printed) ends the run with a line, never in std::terminate. The files
    // under way have ended by then, their temporary outputs removed, and the
    // plug-in output capture with its scope.
    try {
        return run_command_line(argc, argv);
    } catch (const std::bad_alloc &) {
        report_line("out of memory");
    } catch (const std::exception &error) {
        report_line(error.what());
    }
    return kExitFileError;
}
