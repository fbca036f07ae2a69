/*
 * Turns a UsageMistake into the one line a user reads. usage_line takes the sentence from
 * mistake_words and adds a pointer to the help or listing that answers it. The takes_ functions
 * word a validator's refusal without the option's name, which mistake_words puts in front when the
 * refusal comes back as the value of a refused_value mistake.
 */
#include "usage_words.h"

#include "file_names.h"
#include "safe_text.h"
#include "sample_time.h"

namespace {

using Kind = UsageMistake::Kind;

// An empty command leads to plghost's own help, a named one to that command's help.
std::string help_of(const UsageMistake &mistake)
{
    return mistake.command.empty() ? " (plghost --help)" : " (plghost " + mistake.command + " --help)";
}

// Names past these are left to `plghost formats`.
constexpr size_t kFormatsNamed = 8;

std::string format_names(const std::vector<std::string> &names)
{
    std::string text;
    // Stops after kFormatsNamed names; the ellipsis below shows only if some were left out. Eight
    // names are listed in full, nine as the first eight and ", ...".
    for (size_t i = 0; i < names.size() && i < kFormatsNamed; ++i)
        text += (i == 0 ? "" : ", ") + terminal_text(names[i]);
    return names.size() > kFormatsNamed ? text + ", ..." : text;
}

std::string unknown_input_format_words(const UsageMistake &mistake)
{
    const std::string given = terminal_text(mistake.value);
    std::string words = "-f/--input-format: unknown input format '" + given + "'";
    // With nothing registered there is no list to offer, so this is settled before the cases that
    // name formats.
    if (mistake.choices.empty())
        return words + "; no plug-in loaded registers an input format";
    // A known intended format is named first. The registered names follow only when there is more
    // than one, joined by "; registered: " because the sentence already has its verb.
    if (!mistake.other.empty()) {
        words += "; the input format that reads " + given + " is " + terminal_text(mistake.other);
        return mistake.choices.size() == 1 ? words : words + "; registered: " + format_names(mistake.choices);
    }
    return words + "; the registered ones are " + format_names(mistake.choices);
}

std::string mistake_words(const UsageMistake &mistake)
{
    switch (mistake.kind) {
    case Kind::given_twice: return mistake.option + " is given more than once";
    case Kind::needs_value: return mistake.option + " needs a value";
    case Kind::command_needs: return mistake.command + " needs a " + mistake.value;
    case Kind::unexpected_arguments: return "unexpected arguments: " + terminal_text(mistake.value);
    case Kind::unknown_option: return "unknown option " + terminal_text(mistake.value);
    case Kind::unexpected_argument: return "unexpected argument: " + terminal_text(mistake.value);
    // The value is a whole phrase here, such as "takes a whole number from 0 to 8, not '9'", so it
    // follows the option with just a space. The takes_ functions have already put the user's text
    // through terminal_text.
    case Kind::refused_value: return mistake.option + " " + mistake.value;
    case Kind::excluded: return mistake.option + " and " + mistake.other + " cannot be given together";
    case Kind::empty_output: return "-o/--output needs a file or folder name, not an empty one";
    case Kind::empty_file_name: return "\"\": empty file name; FILE names a file, or - for standard input";
    case Kind::unknown_command: return "unknown command '" + terminal_text(mistake.value) + "'";
    case Kind::no_command: return "a command is needed";
    case Kind::unknown_input_format: return unknown_input_format_words(mistake);
    case Kind::other: return mistake.value;
    }
    // Reached only by a kind outside the enumerators, since each case above returns.
    return mistake.value;
}

}  // namespace

std::string usage_line(const UsageMistake &mistake)
{
    // These three kinds are answered by a list of commands or formats, so they get their own
    // pointer in place of a command's help.
    switch (mistake.kind) {
    case Kind::unknown_command: return mistake_words(mistake) + " (plghost --help lists the commands)";
    case Kind::no_command: return mistake_words(mistake) + " (plghost --help lists them)";
    case Kind::unknown_input_format: return mistake_words(mistake) + " (plghost formats lists them)";
    default: return mistake_words(mistake) + help_of(mistake);
    }
}

std::string takes_one_of_words(const std::string &first, const std::string &second, const std::string &value)
{
    return "takes " + first + " or " + second + ", not '" + terminal_text(value) + "'";
}

std::string takes_number_words(int least, int most, const std::string &value)
{
    return "takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", not '" +
           terminal_text(value) + "'";
}

std::string takes_folder_words(const std::string &value, bool exists)
{
    // An empty name is handled first, as the sentences below would end or break off where the name
    // belongs.
    if (value.empty())
        return "takes one folder, not an empty name";
    return exists ? "takes one folder, and " + terminal_text(value) + " is not a folder"
                  : "takes one folder, and there is no folder " + terminal_text(value);
}

std::string takes_time_words(const std::string &value)
{
    // The std::string is needed because two character arrays cannot be joined with +.
    return std::string("takes ") + kTimeForms + ", not '" + terminal_text(value) + "'";
}
