// The command line's mistakes as lines, from the values usage_errors makes:
// the option as the help names it, and the help to read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_time.h"
#include "usage_words.h"

namespace {

// The tests fill UsageMistake values and compare usage_line's result with the whole line, then
// check the validators' words by themselves. The two are linked: a validator's sentence, such as
// "takes wav or raw, not 'mp3'", is what a refused_value mistake carries as its value. No command
// line is parsed here. The mistake helper leaves out the list of registered formats, which the
// unknown format test adds itself.
UsageMistake mistake(UsageMistake::Kind kind, const char *command, const char *option = "",
                     const char *value = "", const char *other = "")
{
    UsageMistake mistake;
    mistake.kind = kind;
    mistake.command = command;
    mistake.option = option;
    mistake.value = value;
    mistake.other = other;
    return mistake;
}

TEST(UsageWords, EachKindNamesTheHelpToRead)
{
    using Kind = UsageMistake::Kind;
    // An empty command leads to "plghost --help" and a named one to that command's own help. The
    // value changes its role with the kind: the missing argument's name for command_needs, the
    // surplus arguments for unexpected_arguments, and a ready sentence for refused_value and
    // other. For empty_output the option is left empty, and the line still names -o/--output.
    const struct {
        UsageMistake mistake;
        const char *line;
    } cases[] = {
        {mistake(Kind::given_twice, "decode", "-o/--output"),
         "-o/--output is given more than once (plghost decode --help)"},
        {mistake(Kind::given_twice, "", "--plugins"), "--plugins is given more than once (plghost --help)"},
        {mistake(Kind::needs_value, "test", "-j/--jobs"), "-j/--jobs needs a value (plghost test --help)"},
        {mistake(Kind::command_needs, "info", "", "FILE"), "info needs a FILE (plghost info --help)"},
        {mistake(Kind::unexpected_arguments, "probe", "", "a b"),
         "unexpected arguments: a b (plghost probe --help)"},
        {mistake(Kind::unexpected_argument, "probe", "", "b\x1b"),
         "unexpected argument: b\\x1B (plghost probe --help)"},
        {mistake(Kind::unknown_option, "", "", "--bogus"), "unknown option --bogus (plghost --help)"},
        {mistake(Kind::refused_value, "decode", "--format", "takes wav or raw, not 'mp3'"),
         "--format takes wav or raw, not 'mp3' (plghost decode --help)"},
        {mistake(Kind::excluded, "", "--progress", "", "--no-progress"),
         "--progress and --no-progress cannot be given together (plghost --help)"},
        {mistake(Kind::empty_output, "decode"),
         "-o/--output needs a file or folder name, not an empty one (plghost decode --help)"},
        {mistake(Kind::empty_file_name, "probe"),
         "\"\": empty file name; FILE names a file, or - for standard input (plghost probe --help)"},
        {mistake(Kind::other, "decode", "", "CLI11's own words"),
         "CLI11's own words (plghost decode --help)"},
        // These name a list to read instead of a command's help.
        {mistake(Kind::unknown_command, "", "", "bo\ngus"),
         "unknown command 'bo\\ngus' (plghost --help lists the commands)"},
        {mistake(Kind::no_command, ""), "a command is needed (plghost --help lists them)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usage_line(c.mistake), c.line);
}

// An unknown -f names what is registered, and the format meant when there
// is one; a long list is cut, `plghost formats` having it all.
TEST(UsageWords, UnknownInputFormatNamesTheRegisteredOnes)
{
    // One more name than the line shows: a to h are listed, and the ninth becomes "...".
    const std::vector<std::string> nine = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // The line takes one of four forms. Without a meant format it lists the registered ones. With
    // one that is the only one registered it names just that, and with others registered it adds
    // the list after "; registered:". With none registered it says that no loaded plug-in has any.
    // Registered names are escaped like the given one, so "wav\n" is shown as wav\\n in the
    // literal.
    const struct {
        const char *given;
        std::vector<std::string> registered;
        const char *meant;
        const char *line;
    } cases[] = {
        {"bogus",
         {"flac_decore"},
         "",
         "-f/--input-format: unknown input format 'bogus'; the registered ones are flac_decore (plghost "
         "formats lists them)"},
        {"flac",
         {"flac_decore"},
         "flac_decore",
         "-f/--input-format: unknown input format 'flac'; the input format that reads flac is flac_decore "
         "(plghost formats lists them)"},
        {"flac",
         {"wav", "flac_decore"},
         "flac_decore",
         "-f/--input-format: unknown input format 'flac'; the input format that reads flac is flac_decore; "
         "registered: wav, flac_decore (plghost formats lists them)"},
        {"x\x1b",
         {"wav\n"},
         "",
         "-f/--input-format: unknown input format 'x\\x1B'; the registered ones are wav\\n (plghost formats "
         "lists them)"},
        {"bogus", nine, "",
         "-f/--input-format: unknown input format 'bogus'; the registered ones are a, b, c, d, e, f, g, h, "
         "... "
         "(plghost formats lists them)"},
        {"bogus",
         {},
         "",
         "-f/--input-format: unknown input format 'bogus'; no plug-in loaded registers an input format "
         "(plghost formats lists them)"},
    };
    for (const auto &c : cases) {
        // The name given travels as the value and the meant format as other. The command is set to
        // info but does not show, since the line points to plghost formats instead of a command's
        // help.
        UsageMistake unknown =
            mistake(UsageMistake::Kind::unknown_input_format, "info", "", c.given, c.meant);
        // The choices have to be set before usage_line is called; left empty, they would give the
        // "no plug-in loaded" line.
        unknown.choices = c.registered;
        EXPECT_EQ(usage_line(unknown), c.line);
    }
}

TEST(UsageWords, ValidatorsRefusals)
{
    // The two allowed words come first and the refused one last, and only the last holds a byte to
    // escape.
    EXPECT_EQ(takes_one_of_words("wav", "raw", "mp\x1b"), "takes wav or raw, not 'mp\\x1B'");
    // The bounds are written as passed, and a number out of range is worded like text that is no
    // number at all.
    EXPECT_EQ(takes_number_words(1, 1024, "0"), "takes a whole number from 1 to 1024, not '0'");
    EXPECT_EQ(takes_number_words(2, 9, "x"), "takes a whole number from 2 to 9, not 'x'");
    // The flag says whether something exists under that name: false gives "there is no folder",
    // true gives "is not a folder". An empty name has words of its own, as there would be nothing
    // to show after "folder".
    EXPECT_EQ(takes_folder_words("a:b", false), "takes one folder, and there is no folder a:b");
    EXPECT_EQ(takes_folder_words("in.flac", true), "takes one folder, and in.flac is not a folder");
    EXPECT_EQ(takes_folder_words("", false), "takes one folder, not an empty name");
    // The accepted forms are taken from kTimeForms, so a change to that text does not need one
    // here. Starting with a std::string makes the + signs join text.
    EXPECT_EQ(takes_time_words("1:60"), std::string("takes ") + kTimeForms + ", not '1:60'");
}

}  // namespace
