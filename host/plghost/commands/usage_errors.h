// The command line's errors as plghost's own mistakes: CLI11 reports them
// in its terms ("--output: At Most 1 required but received 2"); they become
// a UsageMistake naming the option as the help shows it, worded in
// text/usage_words.
#ifndef HOST_PLGHOST_USAGE_ERRORS_H
#define HOST_PLGHOST_USAGE_ERRORS_H

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "file_plan.h"
#include "host_session.h"
#include "usage_words.h"

// The mistake `error` is, met while `app` parsed.
UsageMistake usage_mistake(const CLI::App &app, const CLI::Error &error);

// What the parse cannot refuse by itself, once it has read the command line:
// a command without its FILE, a FILE or an -o with an empty name.
std::optional<UsageMistake> mistake_after_parse(const CLI::App &app);

// Whether an input format of that name is registered (the plug-ins loaded).
bool input_format_registered(const std::string &name);
// The mistake of an -f that names none of `registered`: they are listed,
// and the one a name such as "flac" means ("flac_decore") is named.
UsageMistake unknown_input_format(const std::string &name,
                                  const std::vector<host_session::FormatEntry> &registered);

// Validators whose refusals read as plain sentences; none adds to the help's
// "OPTION NAME" column.
CLI::Validator one_of(const std::string &first, const std::string &second);
CLI::Validator whole_number_in(int least, int most);
CLI::Validator existing_folder();
// Reads a time as parse_time does, once, into `time` (the text and its value).
CLI::Validator time_argument(std::optional<TimeArgument> *time);

#endif
