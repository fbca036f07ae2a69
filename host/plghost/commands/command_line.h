// The command line as CLI11 reads it: plghost's own options, each command
// with its options and help, and the options the parse fills in for the
// command that runs.
#ifndef HOST_PLGHOST_COMMAND_LINE_H
#define HOST_PLGHOST_COMMAND_LINE_H

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "decode_plan.h"
#include "describe_commands.h"
#include "test_command.h"
#include "usage_words.h"

class CommandLine {
public:
    CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    CLI::App &app() { return app_; }
    const CLI::App &app() const { return app_; }

    // Reads the command line, once: `run` with the commands' values set,
    // `help` when --help was asked for and printed on standard output, or
    // `refused` with the mistake(), found before any plug-in is loaded.
    enum class Parse { run, help, refused };
    Parse parse(int argc, const char *const *argv);
    const std::optional<UsageMistake> &mistake() const { return mistake_; }

    // The first word that is not an option, when it names no command; null
    // when there is none or it is a command.
    const char *unknown_command(int argc, const char *const *argv) const;

    enum class Command { none, formats, probe, info, decode, test };
    Command command() const;

    const std::string &plugin_folder() const { return plugin_folder_; }
    bool verbose() const { return verbose_; }
    bool show_version() const { return show_version_; }
    const ProbeOptions &probe() const { return probe_; }
    const InfoOptions &info() const { return info_; }
    const DecodeOptions &decode() const { return decode_; }
    const TestOptions &test() const { return test_; }
    // The -f given to the command that runs; empty without one.
    const std::string &input_format() const;

private:
    Parse refuse(UsageMistake mistake);
    // After a parse that succeeded: the options that the parse leaves as
    // text or flags become the commands' values.
    void settle();
    void add_global_options();
    void add_describe_commands();
    void add_decode_command();
    void add_test_command();

    CLI::App app_;
    std::string plugin_folder_;
    bool verbose_ = false;
    bool show_version_ = false;
    bool progress_on_ = false;
    bool progress_off_ = false;

    CLI::App *formats_command_ = nullptr;
    CLI::App *probe_command_ = nullptr;
    CLI::App *info_command_ = nullptr;
    CLI::App *decode_command_ = nullptr;
    CLI::App *test_command_ = nullptr;

    ProbeOptions probe_;
    InfoOptions info_;
    DecodeOptions decode_;
    TestOptions test_;
    // Read by the validators into decode_ (times) or settled after the parse.
    std::string start_text_, until_text_;
    std::string output_format_;
    CLI::Option *output_format_option_ = nullptr;
    bool no_md5_check_ = false;
    std::optional<UsageMistake> mistake_;
};

#endif
