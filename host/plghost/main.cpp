// plghost: a command-line host that loads media plug-ins and drives their
// input formats and codecs through the host runtime.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <new>
#include <string>

#include "command_line.h"
#include "decode_command.h"
#include "describe_commands.h"
#include "exit_codes.h"
#include "ffmpeg_api.h"
#include "file_names.h"
#include "plugin_loader.h"
#include "plugin_output.h"
#include "printer.h"
#include "run_words.h"
#include "signal_cleanup.h"
#include "test_command.h"
#include "usage_errors.h"
#include "version_command.h"

namespace {

// Runs the command the line names with the plug-ins of its folder loaded,
// printing through `printer`.
int run_with_plugins(const CommandLine &line, const Printer &printer)
{
    PluginLoader loader;
    const std::string folder = line.plugin_folder().empty() ? executable_folder() : line.plugin_folder();
    const PluginFolderLoad load = loader.load_folder(folder);
    for (const PluginLoadProblem &problem : load.problems)
        printer.report(plugin_problem_line(problem.path, problem.reason));
    if (!load.folder_read)
        return kExitFileError;
    if (loader.plugins().empty())
        printer.report(no_plugin_line(folder));
    if (line.show_version())
        return run_version(loader, printer);

    // An unknown -f is a usage error before any file is looked at.
    const std::string &input_format = line.input_format();
    if (!input_format.empty() && !input_format_registered(input_format)) {
        printer.report(usage_line(unknown_input_format(input_format, host_session::registered_formats())));
        return kExitUsage;
    }
    switch (line.command()) {
    case CommandLine::Command::formats: return run_formats(printer);
    case CommandLine::Command::probe: return run_probe(line.probe(), printer);
    case CommandLine::Command::info: return run_info(line.info(), printer);
    case CommandLine::Command::decode: return run_decode(line.decode(), printer);
    case CommandLine::Command::test: return run_test(line.test(), printer);
    case CommandLine::Command::none: break;
    }
    return kExitSuccess;
}

int run_command_line(int argc, char **argv)
{
    CommandLine line;
    switch (line.parse(argc, argv)) {
    case CommandLine::Parse::help: return kExitSuccess;
    case CommandLine::Parse::refused: Printer(stdout).report(usage_line(*line.mistake())); return kExitUsage;
    case CommandLine::Parse::run: break;
    }

    install_signal_cleanup();
    // The libraries' own log lines go to stderr, as the plug-ins' do: shown
    // with -v only, so that a failure prints exactly one line of ours.
    av_log_set_level(line.verbose() ? AV_LOG_INFO : AV_LOG_QUIET);
    int status = kExitSuccess;
    Printer printer(stdout);
    {
        PluginOutputCapture capture(line.verbose());
        printer = Printer(capture.results());
        status = run_with_plugins(line, printer);
    }
    if (!printer.close_results() && status == kExitSuccess) {
        printer.report(standard_output_error_line());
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
    // threads would fail for want of it, not of memory. So under a limit
    // there are four heaps (two cost -j 15 5%, one 12%). Without one, glibc
    // gives each thread its own: threads sharing a heap contend for its
    // lock on every packet, which costs -j 8 and -j 15 2% of their CPU.
    struct rlimit address_space;
    if (getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 4);
#endif
    // Memory that runs out beside a file's own work (in the plans, the lines
    // printed) ends the run with a line, never in std::terminate. The files
    // under way have ended by then, their temporary outputs removed, and the
    // plug-in output capture with its scope.
    try {
        return run_command_line(argc, argv);
    } catch (const std::bad_alloc &) {
        Printer(stdout).report("out of memory");
    } catch (const std::exception &error) {
        Printer(stdout).report(error.what());
    }
    return kExitFileError;
}
