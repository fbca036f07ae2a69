// plghost: a command-line host that loads media plug-ins and drives their
// input formats and codecs through the host runtime.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "ffmpeg_api.h"
#include "output_file.h"
#include "plugin_loader.h"
#include "plugin_output.h"

namespace {

const char kFooter[] =
    "Exit codes: 0 success; 1 a file could not be handled (one line on stderr:\n"
    "\"plghost: FILE: reason\"); 2 bad usage, including an unknown -f format name.\n"
    "Plug-ins' own messages are shown on stderr with -v, and never mix with the\n"
    "command's result on stdout.";

CLI::Validator seconds_validator()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            char *end = nullptr;
            const double value = strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !isfinite(value) || value < 0)
                return "not a number of seconds >= 0: " + text;
            return std::string();
        },
        "SECONDS");
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"plghost: loads the *.plg plug-ins of a folder and runs their input formats and codecs."};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.fallthrough();
    std::string plugin_folder;
    app.add_option("--plugins", plugin_folder, "Folder of *.plg plug-ins (default: plghost's own folder)")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the plug-ins' own messages on stderr");

    CLI::App *formats = app.add_subcommand("formats", "List the registered input formats and codecs");

    ProbeOptions probe_options;
    CLI::App *probe = app.add_subcommand("probe", "Score FILE's first 2048 bytes with every input format");
    probe->add_flag("--json", probe_options.json, "One JSON object: file, scores, format");
    probe->add_option("FILE", probe_options.file, "File to probe, - for stdin")->required();

    InfoOptions info_options;
    CLI::App *info = app.add_subcommand("info", "Open FILE and describe its stream and tags");
    info->add_flag("--json", info_options.json, "One JSON object instead of a table");
    info->add_option("-f,--input-format", info_options.input_format,
                     "Open with this input format instead of probing (unknown name: exit 2)")
        ->type_name("FORMAT");
    info->add_option("FILE", info_options.file, "File to open, - for stdin")->required();

    DecodeOptions decode_options;
    CLI::App *decode = app.add_subcommand("decode", "Decode FILE's first stream to WAV or raw PCM");
    decode->add_option("-f,--input-format", decode_options.input_format,
                       "Open with this input format instead of probing (unknown name: exit 2)")
        ->type_name("FORMAT");
    decode->add_option("--start", decode_options.start_seconds,
                       "Begin at this time: the sample round(SECONDS x rate)")
        ->check(seconds_validator());
    decode->add_option("--format", decode_options.output_format, "Output: wav (default) or raw")
        ->check(CLI::IsMember({"wav", "raw"}));
    decode->add_option("-o,--output", decode_options.output,
                       "Output file, - for stdout (default: FILE's base name with .wav or .raw, here)")
        ->type_name("OUT");
    decode->add_flag("-y,--overwrite", decode_options.overwrite, "Replace an existing output file");
    decode->add_option("FILE", decode_options.file, "File to decode, - for stdin")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        const int code = app.exit(error);
        return code == 0 ? kExitSuccess : kExitUsage;
    }
    decode_options.seek = decode->count("--start") > 0;

    install_output_cleanup();
    // The libraries' own log lines go to stderr, as the plug-ins' do: shown
    // with -v only, so that a failure prints exactly one line of ours.
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    FILE *results = start_plugin_output_capture(verbose);
    int status = kExitSuccess;
    {
        PluginLoader loader;
        if (loader.load_folder(plugin_folder.empty() ? executable_folder() : plugin_folder) < 0) {
            stop_plugin_output_capture();
            return kExitFileError;
        }
        if (formats->parsed())
            status = run_formats(results);
        else if (probe->parsed())
            status = run_probe(probe_options, results);
        else if (info->parsed())
            status = run_info(info_options, results);
        else if (decode->parsed())
            status = run_decode(decode_options, results);
    }
    stop_plugin_output_capture();
    if (results != stdout && fclose(results) != 0 && status == kExitSuccess) {
        fprintf(stderr, "plghost: standard output: write error\n");
        status = kExitFileError;
    }
    return status;
}
