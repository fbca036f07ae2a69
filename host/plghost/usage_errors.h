// The command line's errors in plghost's own words: CLI11 reports them in
// its terms ("--output: At Most 1 required but received 2"); a user gets
// one plain line naming the option as the help shows it.
#ifndef HOST_PLGHOST_USAGE_ERRORS_H
#define HOST_PLGHOST_USAGE_ERRORS_H

#include <string>

#include <CLI/CLI.hpp>

// The line for `error`, met while `app` parsed (without "plghost: ").
std::string usage_message(const CLI::App &app, const CLI::Error &error);

// Validators whose refusals read as plain sentences; none adds to the help's
// "OPTION NAME" column.
CLI::Validator one_of(const std::string &first, const std::string &second);
CLI::Validator whole_number_in(int least, int most);
CLI::Validator existing_folder();
CLI::Validator time_text();

#endif
