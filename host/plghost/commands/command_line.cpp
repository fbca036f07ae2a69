/*
 * Turns the program's arguments into settled options for one command, using the CLI11 library. The
 * constructor declares the global options and the commands, binding them to members of this
 * object, so parsing writes straight into those members. parse() first looks for an unknown
 * command word, then lets the library parse, then looks for a missing command or FILE, and last
 * calls settle() to derive the fields that depend on several options. Its answer tells the caller
 * what to do next: run, stop after help, or report the stored mistake. The options are complete
 * only when it answers run.
 */
#include "command_line.h"

#include <string.h>

#include <utility>

#include "usage_errors.h"

namespace {

// The exit codes listed here must stay in step with the ExitCode values in commands.h.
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

// The option keeps a reference to `name`, which must live as long as the parser. The name is not
// checked here: which formats exist depends on the plug-ins, and their folder is itself an option
// of this command line.
void add_input_format_option(CLI::App *command, std::string &name)
{
    command
        ->add_option("-f,--input-format", name,
                     "Open with this input format instead of probing (unknown name: exit 2)")
        ->type_name("FORMAT");
}

}  // namespace

CommandLine::CommandLine()
    // Named, so that the help says "plghost" however the program was started.
    : app_("plghost: loads the *.plg plug-ins of a folder and runs their input formats and codecs.",
           "plghost")
{
    app_.footer(kFooter);
    // No command at all is allowed here so that --version can stand alone; parse() refuses its
    // absence in other cases. With at most one, a later word that equals a command name is left as
    // a FILE, as in "plghost decode test".
    app_.require_subcommand(0, 1);
    // Lets global options follow the command, as in "plghost decode -v song.flac". A subcommand
    // copies this setting when it is created, so the call must come before the add_..._command()
    // calls below.
    app_.fallthrough();
    add_global_options();
    add_describe_commands();
    add_decode_command();
    add_test_command();
}

void CommandLine::add_global_options()
{
    // unknown_command() knows this option by name because its value is a separate word. Another
    // global option that takes a value needs the same treatment there.
    app_.add_option("--plugins", plugin_folder_,
                    "The one folder whose *.plg plug-ins are loaded, instead of plghost's own folder")
        ->type_name("DIR")
        ->check(existing_folder());
    app_.add_flag("-v,--verbose", verbose_, "Show the plug-ins' own messages on stderr");
    // An ordinary flag, so parse() still answers run and the caller can load the plug-ins that the
    // version text lists.
    app_.add_flag("--version", show_version_, "Show plghost's version, libFLAC's and the plug-ins loaded");
    CLI::Option *progress_flag =
        app_.add_flag("--progress", progress_on_, "Show progress on stderr even when it is not a terminal");
    // Giving both flags is a parse error, whichever comes first, so settle() never finds both set.
    app_.add_flag("--no-progress", progress_off_,
                  "Never show progress (default: shown when stderr is a terminal)")
        ->excludes(progress_flag);
}

void CommandLine::add_describe_commands()
{
    formats_command_ = app_.add_subcommand("formats", "List the registered input formats and codecs");
    formats_command_->footer("Example:\n  plghost formats");
    probe_command_ = app_.add_subcommand("probe", "Score FILE's first 2048 bytes with every input format");
    probe_command_->add_flag("--json", probe_.json, "One JSON object: file, scores, format");
    // FILE is not marked as required, here or in the other commands. The library therefore accepts
    // a line without it, and parse() looks for the gap afterwards.
    probe_command_->add_option("FILE", probe_.file, "File to probe, - for stdin");
    probe_command_->footer("Example:\n  plghost probe song.flac\n  plghost probe --json song.flac");
    info_command_ = app_.add_subcommand("info", "Open FILE and describe its stream and tags");
    info_command_->add_flag("--json", info_.json, "One JSON object instead of a table");
    add_input_format_option(info_command_, info_.input_format);
    info_command_->add_option("FILE", info_.file, "File to open, - for stdin");
    info_command_->footer("Example:\n  plghost info song.flac\n  plghost info --json song.flac");
}

void CommandLine::add_decode_command()
{
    decode_command_ = app_.add_subcommand("decode", "Decode each FILE's first stream to WAV or raw PCM");
    add_input_format_option(decode_command_, decode_.input_format);
    // The option itself stores only the text. The check is handed the address of decode_.start,
    // and settle() converts nothing, so the time has to be delivered by the check. The same holds
    // for --until below.
    decode_command_
        ->add_option("--start", start_text_,
                     "Begin at this time: seconds (90, 1.5; 90s, 5000ms, 90500us) or [[h:]mm:]ss[.frac] "
                     "(1:30); the sample round(TIME x rate)")
        ->type_name("TIME")
        ->check(time_argument(&decode_.start));
    // By the rule in the help, at 44100 Hz "--start 1:30 --until 2:00" covers samples 3969000 up
    // to but not including 5292000: 1323000 samples, or 30 seconds.
    decode_command_
        ->add_option("--until", until_text_,
                     "Stop before this time, as --start: the first sample not decoded (past the end: "
                     "to the end)")
        ->type_name("TIME")
        ->check(time_argument(&decode_.until));
    // The option is kept so that settle() can tell a given format from the default text in
    // output_format_. The check lets only the two names through, which settle() relies on.
    output_format_option_ =
        decode_command_
            ->add_option("--format", output_format_,
                         "Output: wav or raw (default: raw for an output named *.raw or *.pcm, else wav; "
                         "8-bit raw is unsigned, as in WAV)")
            ->type_name("wav|raw")
            ->check(one_of(output_format_name(OutputFormat::wav), output_format_name(OutputFormat::raw)));
    decode_command_
        ->add_option("-o,--output", decode_.output,
                     "Where outputs go (default: beside each FILE, named after it with .wav or .raw). "
                     "A folder, or a name ending in /, takes them inside it (created if missing). One "
                     "FILE: else the output file, - for stdout. Several: such a folder, nothing else")
        ->type_name("OUT");
    decode_command_->add_flag("-y,--overwrite", decode_.overwrite, "Replace existing output files");
    // The range applies only to a number the user gives; the default is not passed through the
    // check. So 0 cannot be typed.
    decode_command_
        ->add_option("-j,--jobs", decode_.jobs,
                     "Threads: up to N files at once; with fewer files than N, each file is cut into "
                     "segments decoded at once, one per 10 s of audio (default: one per core; at most "
                     "4 per core are used)")
        ->type_name("N")
        ->check(whole_number_in(1, 1024));
    // Stored in the negative, as the flag is worded; settle() turns it into decode_.check_md5.
    decode_command_->add_flag(
        "--no-md5-check", no_md5_check_,
        "Skip the check that flac -d makes too: a decode of the whole stream (no --start or "
        "--until) fails when its audio differs from the MD5 signature in STREAMINFO. The "
        "check is one MD5 pass over the PCM in stream order: a third to a half more CPU on one "
        "thread, and on many threads one file decodes no faster than MD5 runs on one (some "
        "600 MB of PCM a second)");
    decode_command_->add_flag(
        "-F,--keep-going,--decode-through-errors", decode_.keep_going,
        "Go on past damaged data: each damaged stretch is written as silence of its length, the decode "
        "resumes at the first frame after it that decodes cleanly, and each stretch is named on stderr "
        "(first and last sample lost, the cause); the output is kept, the MD5 check does not apply, exit 1. "
        "A pipe or standard input keeps what precedes the damage");
    decode_command_->add_option("FILE", decode_.files, "Files to decode, - for stdin (alone)");
    decode_command_->footer(
        "Each output is named after its input, with .wav or .raw, beside it unless -o says\n"
        "otherwise. Results and failures are reported per file in input order; exit 1 when\n"
        "any file failed, after all were tried.\n"
        "Examples:\n"
        "  plghost decode music/song.flac                music/song.wav\n"
        "  plghost decode -o song.raw song.flac          raw PCM, from the name\n"
        "  plghost decode --format raw -o - song.flac | aplay -f cd\n"
        "  plghost decode --start 1:30 --until 2:00 song.flac   30 seconds of it\n"
        "  plghost decode -j 8 -o wav/ album/*.flac      into the folder wav/\n"
        "  plghost decode --keep-going old.flac          past damage, with silence for it");
}

void CommandLine::add_test_command()
{
    test_command_ =
        app_.add_subcommand("test", "Decode each FILE without output and check its MD5 signature");
    // Bound to test_ and not to decode_: the two commands share option names but no values, so a
    // change to an option of one usually needs its twin in the other.
    add_input_format_option(test_command_, test_.input_format);
    test_command_
        ->add_option("-j,--jobs", test_.jobs,
                     "Threads: up to N files at once; with fewer files than N, each file is cut into "
                     "segments checked at once, as decode does (default: one per core)")
        ->type_name("N")
        ->check(whole_number_in(1, 1024));
    test_command_->add_flag("-F,--keep-going,--decode-through-errors", test_.keep_going,
                            "Check the whole of a damaged file: every damaged stretch is listed (first and "
                            "last sample lost, the cause), not only the first");
    test_command_->add_flag("--json", test_.json,
                            "One JSON object: each file's verdict, with its damaged stretches as a list");
    test_command_->add_option("FILE", test_.files, "Files to check");
    test_command_->footer(
        "One line per file on stdout, in input order: \"FILE: ok\", \"FILE: MD5 mismatch\",\n"
        "\"FILE: no MD5 signature (decoded ok)\", \"FILE: not checked (24 bits per sample; ...)\"\n"
        "for a depth the plug-in does not decode, or \"FILE: \" and why it failed.\n"
        "FILE may be - (standard input) or a FIFO.\n"
        "Exit 1 when any file failed or was not checked; stderr counts them.\n"
        "Examples:\n"
        "  plghost test -j 8 album/*.flac\n"
        "  plghost test --keep-going --json old.flac   every damaged stretch, for tools");
}

// Keeps the mistake for the caller to describe and gives the matching answer, so that a refusal
// cannot be returned without its reason.
CommandLine::Parse CommandLine::refuse(UsageMistake mistake)
{
    mistake_ = std::move(mistake);
    return Parse::refused;
}

CommandLine::Parse CommandLine::parse(int argc, const char *const *argv)
{
    // Comes before the library's parse, so that "plghost decod --start 1:30 x.flac" is refused for
    // its command word and not for an option that only decode knows.
    if (const char *command = unknown_command(argc, argv)) {
        UsageMistake mistake;
        mistake.kind = UsageMistake::Kind::unknown_command;
        mistake.value = command;
        return refuse(mistake);
    }
    try {
        app_.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --help-all come this way too, with exit code 0.
        if (error.get_exit_code() != 0)
            return refuse(usage_mistake(app_, error));
        // Prints the help text that was asked for. settle() is not reached on this path, so the
        // options must not be used after it.
        app_.exit(error);
        return Parse::help;
    }
    // --version needs no command and no FILE.
    if (!show_version_) {
        // Reached only without --version. The library accepts a line with no command, so this is
        // where it is refused.
        if (command() == Command::none) {
            UsageMistake mistake;
            mistake.kind = UsageMistake::Kind::no_command;
            return refuse(mistake);
        }
        // After the parse, so that a mistaken option is named before a
        // missing FILE.
        if (std::optional<UsageMistake> mistake = mistake_after_parse(app_))
            return refuse(std::move(*mistake));
    }
    // Also runs for --version, where command() may still answer none.
    settle();
    return Parse::run;
}

// Judges the first word that is neither an option nor the value of --plugins, and answers it when
// no command has that name. Null means either that the word is a command or that there is no such
// word; parse() tells the second case apart later through command().
const char *CommandLine::unknown_command(int argc, const char *const *argv) const
{
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (strcmp(word, "--plugins") == 0) {
            // Steps over the folder, or "plghost --plugins dir formats" would report "dir" as an
            // unknown command. The form --plugins=DIR is a single word and is passed over by the
            // dash test below. If --plugins comes last, the loop simply ends and the library
            // reports the missing value.
            ++i;
            continue;
        }
        if (word[0] == '-')
            continue;
        // Given a filter, get_subcommands searches all declared commands; without one it would
        // list only those already parsed, and nothing has been parsed yet.
        const std::vector<const CLI::App *> named =
            app_.get_subcommands([word](const CLI::App *command) { return command->get_name() == word; });
        return named.empty() ? word : nullptr;
    }
    return nullptr;
}

// Derives the fields that no single option can fill by itself. It must run after a successful
// parse, since it reads the flags and the option count.
void CommandLine::settle()
{
    // Without --format, decode_.format is left as it was, so a choice by the output's name remains
    // possible. Testing the text instead would not do, as it cannot show whether the user typed
    // it.
    if (output_format_option_->count() > 0)
        decode_.format =
            output_format_ == output_format_name(OutputFormat::raw) ? OutputFormat::raw : OutputFormat::wav;
    const ProgressMode progress = progress_on_    ? ProgressMode::on
                                  : progress_off_ ? ProgressMode::off
                                                  : ProgressMode::automatic;
    decode_.progress = progress;
    decode_.check_md5 = !no_md5_check_;
    test_.progress = progress;
}

// At most one command can have been parsed, so the order of these tests does not matter. Before a
// parse the answer is none.
CommandLine::Command CommandLine::command() const
{
    if (formats_command_->parsed())
        return Command::formats;
    if (probe_command_->parsed())
        return Command::probe;
    if (info_command_->parsed())
        return Command::info;
    if (decode_command_->parsed())
        return Command::decode;
    if (test_command_->parsed())
        return Command::test;
    return Command::none;
}

const std::string &CommandLine::input_format() const
{
    // The result is a reference, so commands without an -f option need a string that outlives the
    // call.
    static const std::string none;
    switch (command()) {
    case Command::info: return info_.input_format;
    case Command::decode: return decode_.input_format;
    case Command::test: return test_.input_format;
    default: return none;
    }
}
