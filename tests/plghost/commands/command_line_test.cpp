// CommandLine::parse: the options as the commands get them, and each
// mistake in the line plghost prints for it, read in-process from argv.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "sample_time.h"
#include "usage_words.h"

namespace {

// Puts the program name in front, because parse gets an argument count and array shaped like those
// of main, where index 0 is not an option. The vector holds pointers only, so the words must
// outlive it. Unlike main's argv it has no null pointer at the end, so the count passed along is
// the only bound.
std::vector<const char *> argv_of(const std::vector<const char *> &words)
{
    std::vector<const char *> argv{"plghost"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// The pointer array lives only for this call, while the words belong to the caller. A test that
// builds a word at run time has to keep its string alive until the parse is done.
CommandLine::Parse parse(CommandLine &line, const std::vector<const char *> &words)
{
    const std::vector<const char *> argv = argv_of(words);
    return line.parse(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DecodeOptionsBecomeThePlansValues)
{
    CommandLine line;
    // The line mixes short and long options, puts one before the command and the rest after it,
    // and ends in two files. Should it be refused, the message prints the mistake's own words;
    // value_or supplies an empty mistake so that printing works even when none was recorded.
    ASSERT_EQ(parse(line, {"--no-progress", "decode", "-j", "3", "-o", "out/", "--format", "raw", "-y",
                           "--no-md5-check", "--start", "1:30", "--until", "100.5", "-f", "flac_decore",
                           "a.flac", "b.flac"}),
              CommandLine::Parse::run)
        << usage_line(line.mistake().value_or(UsageMistake()));
    EXPECT_EQ(line.command(), CommandLine::Command::decode);
    const DecodeOptions &decode = line.decode();
    EXPECT_EQ(decode.files, (std::vector<std::string>{"a.flac", "b.flac"}));
    EXPECT_EQ(decode.jobs, 3);
    EXPECT_EQ(decode.output, "out/");
    ASSERT_TRUE(decode.format.has_value());
    EXPECT_EQ(*decode.format, OutputFormat::raw);
    EXPECT_TRUE(decode.overwrite);
    EXPECT_FALSE(decode.check_md5);
    // --no-progress stood before the command word, yet it has to arrive in decode's own options.
    EXPECT_EQ(decode.progress, ProgressMode::off);
    EXPECT_EQ(decode.input_format, "flac_decore");
    EXPECT_EQ(line.input_format(), "flac_decore");
    // Both times are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(decode.start && decode.until);
    EXPECT_EQ(decode.start->text, "1:30");
    // A rate of 1000 makes samples read as milliseconds: 1:30 is 90 seconds, hence 90000. The text
    // field keeps the spelling as typed, the time field the parsed value.
    EXPECT_EQ(time_to_sample(decode.start->time, 1000), 90000u);
    EXPECT_EQ(decode.until->text, "100.5");
    EXPECT_EQ(time_to_sample(decode.until->time, 1000), 100500u);
}

TEST(CommandLine, DecodeDefaults)
{
    CommandLine line;
    ASSERT_EQ(parse(line, {"decode", "a.flac"}), CommandLine::Parse::run);
    const DecodeOptions &decode = line.decode();
    EXPECT_FALSE(decode.format.has_value()) << "the output's name picks the format";
    EXPECT_EQ(decode.output, "");
    // Zero can only mean that -j was not given, since an explicit -j 0 is refused (see NoThreads
    // in kMistakes).
    EXPECT_EQ(decode.jobs, 0);
    EXPECT_FALSE(decode.overwrite);
    EXPECT_TRUE(decode.check_md5);
    EXPECT_FALSE(decode.start || decode.until);
    EXPECT_EQ(decode.progress, ProgressMode::automatic);
    EXPECT_EQ(line.input_format(), "");
    EXPECT_FALSE(line.verbose());
    EXPECT_EQ(line.plugin_folder(), "");
}

// Each block parses into a CommandLine of its own, so no value set for one command can make the
// checks of the next one pass.
TEST(CommandLine, EachCommandsOwnOptions)
{
    {
        CommandLine line;
        // The lone dash is kept as a file name in its place in the list, not refused as an option
        // without a name.
        ASSERT_EQ(parse(line, {"--progress", "test", "-j", "2", "-f", "fmt", "a.flac", "-"}),
                  CommandLine::Parse::run);
        EXPECT_EQ(line.command(), CommandLine::Command::test);
        EXPECT_EQ(line.test().files, (std::vector<std::string>{"a.flac", "-"}));
        EXPECT_EQ(line.test().jobs, 2);
        EXPECT_EQ(line.test().progress, ProgressMode::on);
        EXPECT_EQ(line.input_format(), "fmt");
    }
    {
        CommandLine line;
        // The folder given to --plugins has to exist, because parse itself refuses one that does
        // not (PluginsAsAList below). The root folder serves since it is there on every machine.
        ASSERT_EQ(parse(line, {"--plugins", "/", "-v", "info", "--json", "-f", "fmt", "x.flac"}),
                  CommandLine::Parse::run);
        EXPECT_EQ(line.command(), CommandLine::Command::info);
        EXPECT_EQ(line.plugin_folder(), "/");
        EXPECT_TRUE(line.verbose());
        EXPECT_TRUE(line.info().json);
        EXPECT_EQ(line.info().file, "x.flac");
        EXPECT_EQ(line.input_format(), "fmt");
    }
    {
        CommandLine line;
        ASSERT_EQ(parse(line, {"probe", "--json", "-"}), CommandLine::Parse::run);
        EXPECT_EQ(line.command(), CommandLine::Command::probe);
        EXPECT_TRUE(line.probe().json);
        EXPECT_EQ(line.probe().file, "-");
    }
    {
        CommandLine line;
        // The one command here that parses without a FILE; decode, test and info are refused
        // without one.
        ASSERT_EQ(parse(line, {"formats"}), CommandLine::Parse::run);
        EXPECT_EQ(line.command(), CommandLine::Command::formats);
    }
}

// flac's names for going on past damage are decode's and test's too.
TEST(CommandLine, KeepGoingUnderEachOfItsNames)
{
    // Every spelling is tried under both commands, as decode and test keep separate option structs
    // and a name could be missing from just one of them.
    for (const char *name : {"-F", "--keep-going", "--decode-through-errors"}) {
        CommandLine decode_line;
        ASSERT_EQ(parse(decode_line, {"decode", name, "a.flac"}), CommandLine::Parse::run) << name;
        EXPECT_TRUE(decode_line.decode().keep_going) << name;
        CommandLine test_line;
        ASSERT_EQ(parse(test_line, {"test", name, "--json", "a.flac"}), CommandLine::Parse::run) << name;
        EXPECT_TRUE(test_line.test().keep_going) << name;
        EXPECT_TRUE(test_line.test().json) << name;
    }
    // Without the flag both commands must leave it off; otherwise the checks above would pass on a
    // default of true.
    CommandLine plain;
    ASSERT_EQ(parse(plain, {"test", "a.flac"}), CommandLine::Parse::run);
    EXPECT_FALSE(plain.test().keep_going || plain.test().json);
    CommandLine decode_plain;
    ASSERT_EQ(parse(decode_plain, {"decode", "a.flac"}), CommandLine::Parse::run);
    EXPECT_FALSE(decode_plain.decode().keep_going);
}

// --version needs no command and no FILE, before or after a command.
TEST(CommandLine, VersionWantsNothingElse)
{
    for (const std::vector<const char *> &words : std::vector<std::vector<const char *>>{
             {"--version"}, {"decode", "--version"}, {"test", "--version"}, {"info", "--version"}}) {
        // Labels a failure with the command word, such as decode, or with "alone" for the line
        // that has only --version.
        SCOPED_TRACE(words.back() == std::string("--version") && words.size() > 1 ? words[0] : "alone");
        CommandLine line;
        // The answer is run, the same as for an ordinary command, so a caller has to look at
        // show_version() before it acts on command(). The lines with decode, test and info would
        // be refused for their missing FILE if --version did not lift that rule.
        EXPECT_EQ(parse(line, words), CommandLine::Parse::run);
        EXPECT_TRUE(line.show_version());
        EXPECT_FALSE(line.mistake().has_value());
    }
}

// --start and --until take exactly the forms parse_time reads, nothing
// strtod would also take.
TEST(CommandLine, TimesOnlyInTheirOwnForms)
{
    // Some of these, such as " 1", 0x10, inf and nan, are numbers to strtod. Others, such as "1e"
    // and "1 ", begin with a valid number, so a reader that ignored what is left over would let
    // them through.
    for (const char *text : {" 1", "0x10", "abc", "1e", "-1", "1.2.3", "", "1 ", "inf", "nan", "+-1"}) {
        SCOPED_TRACE(std::string("'") + text + "'");
        for (const char *option : {"--start", "--until"}) {
            CommandLine line;
            // The equals sign ties the text to its option, so the empty text and those beginning
            // with a dash still arrive as the value and not as a word of their own. The string is
            // a named local because parse receives a pointer into it.
            const std::string given = std::string(option) + "=" + text;
            ASSERT_EQ(parse(line, {"decode", "-o", "out.wav", given.c_str(), "in.flac"}),
                      CommandLine::Parse::refused);
            EXPECT_EQ(line.mistake()->kind, UsageMistake::Kind::refused_value);
            // The mistake names the bare option, without the "=" and the text that followed it.
            EXPECT_EQ(line.mistake()->option, option);
        }
    }
    CommandLine line;
    // The accepted neighbours of the refused forms: an exponent with its digits, where 1e-1 is 0.1
    // seconds or 100 samples at rate 1000, and hours with a fraction, where 0:00:01.25 is 1250
    // samples. Here the values are separate words, so both ways of giving one are covered.
    ASSERT_EQ(parse(line, {"decode", "--start", "1e-1", "--until", "0:00:01.25", "in.flac"}),
              CommandLine::Parse::run);
    EXPECT_EQ(time_to_sample(line.decode().start->time, 1000), 100u);
    EXPECT_EQ(time_to_sample(line.decode().until->time, 1000), 1250u);
}

// One refused command line and the exact sentence expected for it. A new kind of mistake, or a
// change to the wording, needs its row here, since the sentence is compared whole, including the
// help hint in parentheses. The name only labels a failure.
struct MistakeCase {
    const char *name;
    std::vector<const char *> words;  // after "plghost"
    const char *line;                 // usage_line, without "plghost: "
};

// clang-format off
const MistakeCase kMistakes[] = {
    {"OutputTwice", {"decode", "-o", "a.wav", "-o", "b.wav", "in.flac"},
     "-o/--output is given more than once (plghost decode --help)"},
    {"OutputWithoutValue", {"decode", "in.flac", "-o"}, "-o/--output needs a value (plghost decode --help)"},
    {"PluginsAsAList", {"--plugins", "/no/such/a:b", "formats"},
     "--plugins takes one folder, and there is no folder /no/such/a:b (plghost --help)"},
    {"PluginsAFile", {"--plugins", "/dev/null", "formats"},
     "--plugins takes one folder, and /dev/null is not a folder (plghost --help)"},
    {"NoFile", {"decode"}, "decode needs a FILE (plghost decode --help)"},
    {"NoFileToTest", {"test", "-j", "2"}, "test needs a FILE (plghost test --help)"},
    {"NoFileToDescribe", {"info", "--json"}, "info needs a FILE (plghost info --help)"},
    {"TwoFilesToProbe", {"probe", "in.flac", "in.flac"}, "unexpected argument: in.flac (plghost probe --help)"},
    {"UnknownOption", {"decode", "--bogus", "in.flac"}, "unknown option --bogus (plghost decode --help)"},
    {"UnknownOptionOfTest", {"test", "--bogus"}, "unknown option --bogus (plghost test --help)"},
    {"UnknownOptionOfInfo", {"info", "--bogus"}, "unknown option --bogus (plghost info --help)"},
    {"UnknownOptionEscaped", {"decode", "--x\x1b", "in.flac"}, "unknown option --x\\x1B (plghost decode --help)"},
    {"NoThreads", {"decode", "-j", "0", "in.flac"},
     "-j/--jobs takes a whole number from 1 to 1024, not '0' (plghost decode --help)"},
    {"TooManyThreads", {"decode", "-j", "1025", "in.flac"},
     "-j/--jobs takes a whole number from 1 to 1024, not '1025' (plghost decode --help)"},
    {"ThreadsNotANumber", {"test", "-j", "many", "in.flac"},
     "-j/--jobs takes a whole number from 1 to 1024, not 'many' (plghost test --help)"},
    {"UnknownFormat", {"decode", "--format", "mp3", "in.flac"},
     "--format takes wav or raw, not 'mp3' (plghost decode --help)"},
    {"BothProgressFlags", {"--progress", "--no-progress", "formats"},
     "--progress and --no-progress cannot be given together (plghost --help)"},
    {"SixtySecondsInAMinute", {"decode", "--start", "1:60", "in.flac"},
     "--start takes seconds (90, 1.5, 90s, 5000ms, 90500us) or [[h:]mm:]ss[.frac] "
     "(1:30, 0:01.5, 1:00:00), not '1:60' (plghost decode --help)"},
    {"UntilNotATime", {"decode", "--until", "1:2:3:4", "in.flac"},
     "--until takes seconds (90, 1.5, 90s, 5000ms, 90500us) or [[h:]mm:]ss[.frac] "
     "(1:30, 0:01.5, 1:00:00), not '1:2:3:4' (plghost decode --help)"},
    {"NegativeStart", {"decode", "--start=-1", "in.flac"},
     "--start takes seconds (90, 1.5, 90s, 5000ms, 90500us) or [[h:]mm:]ss[.frac] "
     "(1:30, 0:01.5, 1:00:00), not '-1' (plghost decode --help)"},
    {"EmptyOutputName", {"decode", "-o", "", "in.flac"},
     "-o/--output needs a file or folder name, not an empty one (plghost decode --help)"},
    // An empty name is said as such, never looked up as a file.
    {"EmptyFileName", {"decode", ""},
     "\"\": empty file name; FILE names a file, or - for standard input (plghost decode --help)"},
    {"EmptyFileNameAmongOthers", {"test", "a.flac", "", "b.flac"},
     "\"\": empty file name; FILE names a file, or - for standard input (plghost test --help)"},
    {"EmptyFileNameToDescribe", {"info", "--json", ""},
     "\"\": empty file name; FILE names a file, or - for standard input (plghost info --help)"},
    {"EmptyPluginsFolder", {"--plugins", "", "formats"},
     "--plugins takes one folder, not an empty name (plghost --help)"},
    // A mistaken option is named before a missing FILE.
    {"OptionBeforeMissingFile", {"decode", "-j", "0"},
     "-j/--jobs takes a whole number from 1 to 1024, not '0' (plghost decode --help)"},
    {"UnknownCommand", {"bogus", "in.flac"}, "unknown command 'bogus' (plghost --help lists the commands)"},
    {"UnknownCommandAfterPlugins", {"--plugins", "/", "-v", "dekode"},
     "unknown command 'dekode' (plghost --help lists the commands)"},
    {"NoCommand", {"-v"}, "a command is needed (plghost --help lists them)"},
};
// clang-format on

TEST(CommandLine, EachMistakeInItsOwnWords)
{
    for (const MistakeCase &c : kMistakes) {
        SCOPED_TRACE(c.name);
        CommandLine line;
        // An ASSERT leaves the whole test, so the first row that parses without being refused
        // hides the rows after it. A wrong sentence is only an EXPECT, and the loop goes on.
        ASSERT_EQ(parse(line, c.words), CommandLine::Parse::refused);
        ASSERT_TRUE(line.mistake().has_value());
        // The comparison is byte for byte. In UnknownOptionEscaped the word holds a real escape
        // byte, and the sentence must show it as the four characters \x1B, so that no control byte
        // reaches the terminal.
        EXPECT_EQ(usage_line(*line.mistake()), c.line);
    }
}

}  // namespace
