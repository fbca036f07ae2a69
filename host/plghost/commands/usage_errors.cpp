#include "usage_errors.h"

#include <sys/stat.h>

#include <vector>

#include "host_session.h"
#include "json_text.h"
#include "sample_time.h"

namespace {

// The command whose options were being read: the last one parsed.
const CLI::App &command_of(const CLI::App &app)
{
    const std::vector<CLI::App *> parsed = app.get_subcommands();
    return parsed.empty() ? app : *parsed.back();
}

// "--output" as the help names it: "-o/--output".
std::string option_words(const CLI::App &app, const CLI::App &command, const std::string &name)
{
    const CLI::Option *option = command.get_option_no_throw(name);
    if (!option)
        option = app.get_option_no_throw(name);
    if (!option)
        return name;
    std::string words = option->get_name(false, true);
    for (char &c : words) {
        if (c == ',')
            c = '/';
    }
    return words;
}

// The help that describes the option or argument `name` (empty: the command's).
std::string help_hint(const CLI::App &app, const CLI::App &command, const std::string &name)
{
    const bool own = &command != &app && (name.empty() || command.get_option_no_throw(name) != nullptr);
    return own ? " (plghost " + command.get_name() + " --help)" : " (plghost --help)";
}

// What follows "NAME: " in CLI11's "NAME: detail".
std::string detail_of(const std::string &text)
{
    const size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string name_of(const std::string &text)
{
    return text.substr(0, text.find(": "));
}

}  // namespace

std::string usage_message(const CLI::App &app, const CLI::Error &error)
{
    const CLI::App &command = command_of(app);
    const std::string text = error.what();
    const std::string name = name_of(text);
    std::string message;
    std::string subject;  // the option the message is about, if any
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) && text.find("At Most") != std::string::npos) {
        subject = name;
        message = option_words(app, command, name) + " is given more than once";
    } else if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) &&
               text.find(" missing") != std::string::npos) {
        subject = name;
        message = option_words(app, command, name) + " needs a value";
    } else if (dynamic_cast<const CLI::RequiredError *>(&error) && &command != &app) {
        message = command.get_name() + " needs a " + text.substr(0, text.find(' '));  // "FILE is required"
    } else if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        const std::string extra = detail_of(text);
        const bool several = text.find("arguments were") != std::string::npos;
        message = several                               ? "unexpected arguments: "
                  : extra.size() > 1 && extra[0] == '-' ? "unknown option "
                                                        : "unexpected argument: ";
        message += terminal_text(extra);
    } else if (dynamic_cast<const CLI::ValidationError *>(&error)) {
        subject = name;
        message = option_words(app, command, name) + " " + detail_of(text);
    } else if (dynamic_cast<const CLI::ExcludesError *>(&error)) {
        subject = text.substr(0, text.find(' '));  // "--a excludes --b"
        message = subject + " and " + text.substr(text.rfind(' ') + 1) + " cannot be given together";
    } else {
        message = text;
    }
    return message + help_hint(app, command, subject);
}

std::string usage_after_parse(const CLI::App &app)
{
    const CLI::App &command = command_of(app);
    if (&command == &app)
        return std::string();
    const std::string help = " (plghost " + command.get_name() + " --help)";
    const CLI::Option *file = command.get_option_no_throw("FILE");
    if (file && file->count() == 0)
        return command.get_name() + " needs a FILE" + help;
    const CLI::Option *output = command.get_option_no_throw("--output");
    if (output && output->count() > 0 && output->as<std::string>().empty())
        return "-o/--output needs a file or folder name, not an empty one" + help;
    return std::string();
}

bool input_format_registered(const std::string &name)
{
    for (const host_session::FormatEntry &format : host_session::registered_formats()) {
        if (format.name == name)
            return true;
    }
    return false;
}

std::string unknown_input_format(const std::string &name)
{
    return "-f/--input-format: unknown input format '" + terminal_text(name) +
           "' (plghost formats lists them)";
}

CLI::Validator one_of(const std::string &first, const std::string &second)
{
    return CLI::Validator(
        [first, second](std::string &value) -> std::string {
            if (value == first || value == second)
                return std::string();
            return "takes " + first + " or " + second + ", not '" + terminal_text(value) + "'";
        },
        "");
}

CLI::Validator whole_number_in(int least, int most)
{
    return CLI::Validator(
        [least, most](std::string &value) -> std::string {
            const bool digits = !value.empty() && value.size() <= 9 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (digits && std::stoi(value) >= least && std::stoi(value) <= most)
                return std::string();
            return "takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                   ", not '" + terminal_text(value) + "'";
        },
        "");
}

CLI::Validator existing_folder()
{
    return CLI::Validator(
        [](std::string &value) -> std::string {
            struct stat st;
            const std::string shown = terminal_text(value);
            if (stat(value.c_str(), &st) != 0)
                return "takes one folder, and there is no folder " + shown;
            if (!S_ISDIR(st.st_mode))
                return "takes one folder, and " + shown + " is not a folder";
            return std::string();
        },
        "");
}

CLI::Validator time_argument(std::optional<TimeArgument> *time)
{
    return CLI::Validator(
        [time](std::string &value) -> std::string {
            ExactTime parsed;
            if (parse_time(value, &parsed)) {
                *time = TimeArgument{value, parsed};
                return std::string();
            }
            return std::string("takes ") + kTimeForms + ", not '" + terminal_text(value) + "'";
        },
        "");
}
