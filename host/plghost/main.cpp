// plghost: a command-line host that loads media plug-ins and drives their
// input formats and codecs through the host runtime.
#include <stdio.h>
#include <stdlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "decode_command.h"
#include "describe_commands.h"
#include "ffmpeg_api.h"
#include "file_names.h"
#include "plugin_loader.h"
#include "plugin_output.h"
#include "run_words.h"
#include "signal_cleanup.h"
#include "test_command.h"
#include "usage_errors.h"
#include "version_command.h"

namespace {

const char *const kCommands[] = {"formats", "probe", "info", "decode", "test"};

const char kFooter[] = "Examples:\n"
                       "  plghost decode -o song.wav song.flac       one file to WAV\n"
                       "  plghost decode -j 8 -o wav/ album/*.flac   a folder of files, 8 at once\n"
                       "  plghost test album/*.flac                  check every file's MD5 signature\n"
                       "  plghost info song.flac                     stream parameters and tags\n"
                       "`plghost COMMAND --help` describes each command.\n"
                       "\n"
                       "Exit codes: 0 success; 1 a file could not be handled (one line on stderr:\n"
                       "\"plghost: FILE: reason\"); 2 bad usage, including an unknown -f format name.\n"
                       "Plug-ins' own messages are shown on stderr with -v, and never mix with the\n"
                       "command's result on stdout.";

void add_input_format_option(CLI::App *command, std::string &name)
{
    command
        ->add_option("-f,--input-format", name,
                     "Open with this input format instead of probing (unknown name: exit 2)")
        ->type_name("FORMAT");
}

// The first word that is not an option names the command; one that is no
// command gets its own message rather than CLI11's list of extra arguments.
const char *unknown_command(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (strcmp(word, "--plugins") == 0) {
            ++i;
            continue;
        }
        if (word[0] == '-')
            continue;
        for (const char *command : kCommands) {
            if (strcmp(word, command) == 0)
                return nullptr;
        }
        return word;
    }
    return nullptr;
}

int run_command_line(int argc, char **argv)
{
    if (const char *command = unknown_command(argc, argv)) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::unknown_command;
        mistake.value = command;
        report_line(usage_line(mistake));
        return kExitUsage;
    }

    // Named, so that the help says "plghost" however the program was started.
    CLI::App app{"plghost: loads the *.plg plug-ins of a folder and runs their input formats and codecs.",
                 "plghost"};
    app.footer(kFooter);
    app.require_subcommand(0, 1);
    app.fallthrough();
    std::string plugin_folder;
    app.add_option("--plugins", plugin_folder,
                   "The one folder whose *.plg plug-ins are loaded, instead of plghost's own folder")
        ->type_name("DIR")
        ->check(existing_folder());
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the plug-ins' own messages on stderr");
    bool show_version = false;
    app.add_flag("--version", show_version, "Show plghost's version, libFLAC's and the plug-ins loaded");
    bool progress_on = false, progress_off = false;
    CLI::Option *progress_flag =
        app.add_flag("--progress", progress_on, "Show progress on stderr even when it is not a terminal");
    app.add_flag("--no-progress", progress_off,
                 "Never show progress (default: shown when stderr is a terminal)")
        ->excludes(progress_flag);

    CLI::App *formats = app.add_subcommand("formats", "List the registered input formats and codecs");
    formats->footer("Example:\n  plghost formats");

    ProbeOptions probe_options;
    CLI::App *probe = app.add_subcommand("probe", "Score FILE's first 2048 bytes with every input format");
    probe->add_flag("--json", probe_options.json, "One JSON object: file, scores, format");
    probe->add_option("FILE", probe_options.file, "File to probe, - for stdin");
    probe->footer("Example:\n  plghost probe song.flac\n  plghost probe --json song.flac");

    InfoOptions info_options;
    CLI::App *info = app.add_subcommand("info", "Open FILE and describe its stream and tags");
    info->add_flag("--json", info_options.json, "One JSON object instead of a table");
    add_input_format_option(info, info_options.input_format);
    info->add_option("FILE", info_options.file, "File to open, - for stdin");
    info->footer("Example:\n  plghost info song.flac\n  plghost info --json song.flac");

    DecodeOptions decode_options;
    std::string start_text, until_text;  // read into decode_options by time_argument
    CLI::App *decode = app.add_subcommand("decode", "Decode each FILE's first stream to WAV or raw PCM");
    add_input_format_option(decode, decode_options.input_format);
    decode
        ->add_option("--start", start_text,
                     "Begin at this time: seconds (90, 1.5) or [[h:]mm:]ss[.frac] (1:30); the sample "
                     "round(TIME x rate)")
        ->type_name("TIME")
        ->check(time_argument(&decode_options.start));
    decode
        ->add_option("--until", until_text,
                     "Stop before this time, as --start: the first sample not decoded (past the end: "
                     "to the end)")
        ->type_name("TIME")
        ->check(time_argument(&decode_options.until));
    std::string output_format;
    CLI::Option *format_option =
        decode
            ->add_option("--format", output_format,
                         "Output: wav or raw (default: raw for an output named *.raw or *.pcm, else wav; "
                         "8-bit raw is unsigned, as in WAV)")
            ->type_name("wav|raw")
            ->check(one_of(output_format_name(OutputFormat::wav), output_format_name(OutputFormat::raw)));
    decode
        ->add_option("-o,--output", decode_options.output,
                     "Where outputs go (default: beside each FILE, named after it with .wav or .raw). "
                     "A folder, or a name ending in /, takes them inside it (created if missing). One "
                     "FILE: else the output file, - for stdout. Several: always a folder")
        ->type_name("OUT");
    decode->add_flag("-y,--overwrite", decode_options.overwrite, "Replace existing output files");
    decode
        ->add_option("-j,--jobs", decode_options.jobs,
                     "Threads: up to N files at once; with fewer files than N, each file is cut into "
                     "segments decoded at once, one per 10 s of audio (default: one per core; at most "
                     "4 per core are used)")
        ->type_name("N")
        ->check(whole_number_in(1, 1024));
    bool no_md5_check = false;
    decode->add_flag("--no-md5-check", no_md5_check,
                     "Skip the check that flac -d makes too: a decode of the whole stream (no --start or "
                     "--until) fails when its audio differs from the MD5 signature in STREAMINFO. The "
                     "check is one MD5 pass over the PCM in stream order: about a third more CPU on one "
                     "thread, and on many threads one file decodes no faster than MD5 runs on one (some "
                     "600 MB of PCM a second)");
    decode->add_option("FILE", decode_options.files, "Files to decode, - for stdin (alone)");
    decode->footer("Each output is named after its input, with .wav or .raw, beside it unless -o says\n"
                   "otherwise. Results and failures are reported per file in input order; exit 1 when\n"
                   "any file failed, after all were tried.\n"
                   "Examples:\n"
                   "  plghost decode music/song.flac                music/song.wav\n"
                   "  plghost decode -o song.raw song.flac          raw PCM, from the name\n"
                   "  plghost decode --format raw -o - song.flac | aplay -f cd\n"
                   "  plghost decode --start 1:30 --until 2:00 song.flac   30 seconds of it\n"
                   "  plghost decode -j 8 -o wav/ album/*.flac      into the folder wav/");

    TestOptions test_options;
    CLI::App *test =
        app.add_subcommand("test", "Decode each FILE without output and check its MD5 signature");
    add_input_format_option(test, test_options.input_format);
    test->add_option("-j,--jobs", test_options.jobs,
                     "Threads: up to N files at once; with fewer files than N, each file is cut into "
                     "segments checked at once, as decode does (default: one per core)")
        ->type_name("N")
        ->check(whole_number_in(1, 1024));
    test->add_option("FILE", test_options.files, "Files to check");
    test->footer("One line per file on stdout, in input order: \"FILE: ok\", \"FILE: MD5 mismatch\",\n"
                 "\"FILE: no MD5 signature (decoded ok)\", \"FILE: not checked (24 bits per sample; ...)\"\n"
                 "for a depth the plug-in does not decode, or \"FILE: \" and why it failed.\n"
                 "FILE may be - (standard input) or a FIFO.\n"
                 "Exit 1 when any file failed; files not checked do not count.\n"
                 "Example:\n"
                 "  plghost test -j 8 album/*.flac");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --help-all come this way too, with exit code 0.
        if (error.get_exit_code() == 0)
            return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
        report_line(usage_line(usage_mistake(app, error)));
        return kExitUsage;
    }
    if (!show_version && app.get_subcommands().empty()) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::no_command;
        report_line(usage_line(mistake));
        return kExitUsage;
    }
    // After the parse, so that a mistaken option is named before a missing
    // FILE; --version needs none.
    if (!show_version) {
        if (const std::optional<UsageMistake> mistake = mistake_after_parse(app)) {
            report_line(usage_line(*mistake));
            return kExitUsage;
        }
    }
    if (format_option->count() > 0)
        decode_options.format =
            output_format == output_format_name(OutputFormat::raw) ? OutputFormat::raw : OutputFormat::wav;
    const ProgressMode progress = progress_on    ? ProgressMode::on
                                  : progress_off ? ProgressMode::off
                                                 : ProgressMode::automatic;
    decode_options.progress = progress;
    decode_options.check_md5 = !no_md5_check;
    test_options.progress = progress;

    install_signal_cleanup();
    // The libraries' own log lines go to stderr, as the plug-ins' do: shown
    // with -v only, so that a failure prints exactly one line of ours.
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    int status = kExitSuccess;
    FILE *results = stdout;
    {
        PluginOutputCapture capture(verbose);
        results = capture.results();
        PluginLoader loader;
        const std::string folder = plugin_folder.empty() ? executable_folder() : plugin_folder;
        const PluginFolderLoad load = loader.load_folder(folder);
        for (const PluginLoadProblem &problem : load.problems)
            report_line(plugin_problem_line(problem.path, problem.reason));
        if (!load.folder_read)
            return kExitFileError;
        if (loader.plugins().empty())
            report_line(no_plugin_line(folder));
        // An unknown -f is a usage error before any file is looked at.
        for (const std::string *name :
             {&info_options.input_format, &decode_options.input_format, &test_options.input_format}) {
            if (!show_version && !name->empty() && !input_format_registered(*name)) {
                UsageMistake mistake;
                mistake.kind = UsageMistake::Kind::unknown_input_format;
                mistake.value = *name;
                report_line(usage_line(mistake));
                return kExitUsage;
            }
        }
        if (show_version)
            status = run_version(loader, results);
        else if (formats->parsed())
            status = run_formats(results);
        else if (probe->parsed())
            status = run_probe(probe_options, results);
        else if (info->parsed())
            status = run_info(info_options, results);
        else if (decode->parsed())
            status = run_decode(decode_options, results);
        else if (test->parsed())
            status = run_test(test_options, results);
    }
    if (results != stdout && fclose(results) != 0 && status == kExitSuccess) {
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
