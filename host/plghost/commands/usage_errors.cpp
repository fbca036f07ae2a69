/*
 * Turns what CLI11 throws, and what it lets through, into UsageMistake values. An exception is
 * sorted by its type and, where one type covers several mistakes, by the wording of its message,
 * from which the option and value are also cut. Checks that need the finished parse run separately
 * afterwards. The validators at the end supply the refusal sentences that later come back inside
 * CLI11's validation errors.
 */
#include "usage_errors.h"

#include <ctype.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "host_session.h"
#include "sample_time.h"

namespace {

// The command whose options were being read: the last one parsed.
const CLI::App &command_of(const CLI::App &app)
{
    // Without arguments, get_subcommands gives the commands actually parsed, in order. When there
    // are none the app itself is returned, and callers compare addresses to detect that.
    const std::vector<CLI::App *> parsed = app.get_subcommands();
    return parsed.empty() ? app : *parsed.back();
}

// "--output" as the help names it: "-o/--output".
std::string option_words(const CLI::App &app, const CLI::App &command, const std::string &name)
{
    // The command's own option is looked up before a global one of the same name; a name known to
    // neither is returned unchanged.
    const CLI::Option *option = command.get_option_no_throw(name);
    if (!option)
        option = app.get_option_no_throw(name);
    if (!option)
        return name;
    // The second argument asks for all the names, which CLI11 joins with commas, hence the
    // replacement below.
    std::string words = option->get_name(false, true);
    for (char &c : words) {
        if (c == ',')
            c = '/';
    }
    return words;
}

// The command whose help describes the option or argument `name` (empty:
// the command's own); empty for plghost's.
std::string help_command(const CLI::App &app, const CLI::App &command, const std::string &name)
{
    // An option the command does not have is taken as plghost's own, so the mistake points to the
    // general help.
    const bool own = &command != &app && (name.empty() || command.get_option_no_throw(name) != nullptr);
    return own ? command.get_name() : std::string();
}

// What follows "NAME: " in CLI11's "NAME: detail".
std::string detail_of(const std::string &text)
{
    // Cuts at the first ": ", so a detail that itself contains one stays whole. Text without a
    // separator is returned entire, here and in name_of.
    const size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string name_of(const std::string &text)
{
    return text.substr(0, text.find(": "));
}

std::string lowercase(std::string text)
{
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF.
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether `wanted` names the format `name` reads: one of the names FFmpeg
// joins with "," ("mov,mp4,m4a"), or one's part before "_", where a
// plug-in's own name follows ("flac_decore").
bool reads_format(const std::string &name, const std::string &wanted)
{
    size_t from = 0;
    for (;;) {
        // The min turns "no more commas" into the end of the name, so the last piece is compared
        // too. Looking for "mp4" in "mov,mp4,m4a", the first pass takes 0 to 3, "mov", and the
        // second starts at 4 and matches.
        const size_t end = std::min(name.find(',', from), name.size());
        const std::string alternative = name.substr(from, end - from);
        if (alternative == wanted || alternative.substr(0, alternative.find('_')) == wanted)
            return true;
        if (end == name.size())
            return false;
        from = end + 1;
    }
}

}  // namespace

UsageMistake usage_mistake(const CLI::App &app, const CLI::Error &error)
{
    using Kind = UsageMistake::Kind;
    const CLI::App &command = command_of(app);
    const std::string text = error.what();
    const std::string name = name_of(text);
    UsageMistake mistake;
    std::string subject;  // the option the mistake is about, if any
    // CLI11 uses ArgumentMismatch both for too many values and for missing ones, so only the
    // message tells them apart. These tests depend on its exact English wording.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) && text.find("At Most") != std::string::npos) {
        subject = name;
        mistake.kind = Kind::given_twice;
        mistake.option = option_words(app, command, name);
    } else if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) &&
               text.find(" missing") != std::string::npos) {
        subject = name;
        mistake.kind = Kind::needs_value;
        mistake.option = option_words(app, command, name);
    } else if (dynamic_cast<const CLI::RequiredError *>(&error) && &command != &app) {
        // Without a parsed command this branch is passed over, and the error's text goes out as it
        // is from the last one.
        mistake.kind = Kind::command_needs;
        mistake.value = text.substr(0, text.find(' '));  // "FILE is required"
    } else if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        mistake.value = detail_of(text);
        // The plural wording means several leftovers. A single one such as "--fast" is an unknown
        // option, while a lone "-" has size 1 and counts as an argument.
        mistake.kind = text.find("arguments were") != std::string::npos      ? Kind::unexpected_arguments
                       : mistake.value.size() > 1 && mistake.value[0] == '-' ? Kind::unknown_option
                                                                             : Kind::unexpected_argument;
    } else if (dynamic_cast<const CLI::ValidationError *>(&error)) {
        subject = name;
        mistake.kind = Kind::refused_value;
        mistake.option = option_words(app, command, name);
        mistake.value = detail_of(text);
    } else if (dynamic_cast<const CLI::ExcludesError *>(&error)) {
        subject = text.substr(0, text.find(' '));  // "--a excludes --b"
        mistake.kind = Kind::excluded;
        mistake.option = subject;
        mistake.other = text.substr(text.rfind(' ') + 1);
    } else {
        mistake.value = text;
    }
    // The subject is still empty for leftovers and unsorted errors, which selects the running
    // command's help if there is one.
    mistake.command = help_command(app, command, subject);
    if (mistake.kind == Kind::command_needs)
        mistake.command = command.get_name();
    return mistake;
}

std::optional<UsageMistake> mistake_after_parse(const CLI::App &app)
{
    const CLI::App &command = command_of(app);
    if (&command == &app)
        return std::nullopt;
    UsageMistake mistake;
    mistake.command = command.get_name();
    const CLI::Option *file = command.get_option_no_throw("FILE");
    // Checks run in a fixed order, missing FILE, empty FILE, empty output, and the first hit is
    // the one reported.
    if (file && file->count() == 0) {
        mistake.kind = UsageMistake::Kind::command_needs;
        mistake.value = "FILE";
        return mistake;
    }
    // An empty name would be looked up as a file and found missing ("plghost:
    // : no such file"): it is a mistake in the command line.
    if (file) {
        for (const std::string &name : file->results()) {
            if (name.empty()) {
                mistake.kind = UsageMistake::Kind::empty_file_name;
                return mistake;
            }
        }
    }
    const CLI::Option *output = command.get_option_no_throw("--output");
    // The count separates an -o given with an empty value from no -o at all.
    if (output && output->count() > 0 && output->as<std::string>().empty()) {
        mistake.kind = UsageMistake::Kind::empty_output;
        return mistake;
    }
    return std::nullopt;
}

// The match is exact, case included; the looser reading in unknown_input_format only serves its
// suggestion.
bool input_format_registered(const std::string &name)
{
    for (const host_session::FormatEntry &format : host_session::registered_formats()) {
        if (format.name == name)
            return true;
    }
    return false;
}

UsageMistake unknown_input_format(const std::string &name,
                                  const std::vector<host_session::FormatEntry> &registered)
{
    UsageMistake mistake;
    mistake.kind = UsageMistake::Kind::unknown_input_format;
    mistake.value = name;
    const std::string wanted = lowercase(name);
    for (const host_session::FormatEntry &format : registered) {
        mistake.choices.push_back(format.name);
        // The first match is kept, but the loop goes on so that every format is listed. "FLAC" is
        // lowercased and suggests "flac_decore". An empty name is kept out because it would match
        // a name starting with "_".
        if (mistake.other.empty() && !wanted.empty() && reads_format(lowercase(format.name), wanted))
            mistake.other = format.name;
    }
    return mistake;
}

// Both words are captured by value, since the validator runs long after this call has returned. As
// CLI11 expects, an empty return accepts the value and any other text is the refusal.
CLI::Validator one_of(const std::string &first, const std::string &second)
{
    return CLI::Validator(
        [first, second](std::string &value) -> std::string {
            if (value == first || value == second)
                return std::string();
            return takes_one_of_words(first, second, value);
        },
        "");
}

CLI::Validator whole_number_in(int least, int most)
{
    return CLI::Validator(
        [least, most](std::string &value) -> std::string {
            // Nine digits at most keep the number at 999999999 or less, within a 32-bit int, so
            // stoi cannot throw. Signs and spaces are refused, while "007" is read as 7.
            const bool digits = !value.empty() && value.size() <= 9 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (digits && std::stoi(value) >= least && std::stoi(value) <= most)
                return std::string();
            return takes_number_words(least, most, value);
        },
        "");
}

CLI::Validator existing_folder()
{
    return CLI::Validator(
        [](std::string &value) -> std::string {
            struct stat st;
            // Any stat failure is worded as the first case, not only a missing path. stat follows
            // symbolic links, so a link to a folder is accepted.
            if (stat(value.c_str(), &st) != 0)
                return takes_folder_words(value, false);
            if (!S_ISDIR(st.st_mode))
                return takes_folder_words(value, true);
            return std::string();
        },
        "");
}

// Only the pointer is captured, so the target has to outlive the validator. It is written during
// the parse, and a refused text leaves it as it was.
CLI::Validator time_argument(std::optional<TimeArgument> *time)
{
    return CLI::Validator(
        [time](std::string &value) -> std::string {
            ExactTime parsed;
            if (parse_time(value, &parsed)) {
                *time = TimeArgument{value, parsed};
                return std::string();
            }
            return takes_time_words(value);
        },
        "");
}
