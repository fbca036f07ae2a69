// The words of the command line's mistakes, one line each, naming the
// option as the help shows it and the help to read. commands/usage_errors
// tells what the mistake is; the sentences are made here.
#ifndef HOST_PLGHOST_USAGE_WORDS_H
#define HOST_PLGHOST_USAGE_WORDS_H

#include <string>
#include <vector>

struct UsageMistake {
    enum class Kind {
        given_twice,           // `option`
        needs_value,           // `option`
        command_needs,         // `command` needs `value` ("FILE")
        unexpected_arguments,  // `value`: the extra words
        unknown_option,        // `value`
        unexpected_argument,   // `value`
        refused_value,         // `option` and why its value is refused (`value`: a validator's words)
        excluded,              // `option` and `other` together
        empty_output,          // -o with an empty name
        empty_file_name,       // a FILE given as ""
        unknown_command,       // `value`
        no_command,
        unknown_input_format,  // `value`; `choices`: the registered ones, `other`: the one meant, if any
        other,                 // `value`: the parser's own words
    };
    Kind kind = Kind::other;
    std::string option, other, value;
    std::vector<std::string> choices;
    // The command whose help describes the mistake; empty: plghost's own.
    std::string command;
};

// The line, without "plghost: ".
std::string usage_line(const UsageMistake &mistake);

// A validator's refusals, to follow the option's name.
std::string takes_one_of_words(const std::string &first, const std::string &second, const std::string &value);
std::string takes_number_words(int least, int most, const std::string &value);
std::string takes_folder_words(const std::string &value, bool exists);
std::string takes_time_words(const std::string &value);

#endif
