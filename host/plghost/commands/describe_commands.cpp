// The commands that describe: formats, probe and info.
#include "describe_commands.h"

#include "describe_words.h"
#include "exit_codes.h"
#include "failure_words.h"
#include "file_failure_words.h"
#include "file_names.h"
#include "flac_frame_check.h"
#include "flac_header.h"
#include "info_output.h"

// Lists the registries as they stand at the call, so plug-ins have to be loaded first.
int run_formats(const Printer &printer)
{
    for (const std::string &line :
         formats_lines(host_session::registered_formats(), host_session::registered_codecs()))
        printer.result(line);
    return kExitSuccess;
}

// Fails in two ways: a probe that could not run prints no result, while one that ran without
// finding a winner prints its findings first and then the failure. A script reading the JSON
// therefore gets its line in the second case too.
int run_probe(const ProbeOptions &options, const Printer &printer)
{
    const host_session::ProbeResult probe = host_session::probe(options.file);
    if (!probe.status.ok())
        return printer.failure(shown_name(options.file), failure_words(probe.status));
    if (options.json) {
        printer.result(probe_json_line(options.file, probe));
    } else {
        for (const std::string &line : probe_lines(probe))
            printer.result(line);
    }
    if (probe.winner.empty())
        return printer.failure(shown_name(options.file), not_recognised_words());
    return kExitSuccess;
}

// The header reader watches the session while it opens, so the header is complete enough to use
// only after open returns.
int run_info(const InfoOptions &options, const Printer &printer)
{
    host_session::Session session;
    FlacHeaderReader header_reader;
    const host_session::Status opened =
        session.open(options.file, options.input_format, header_reader.observer());
    // Taken before the status is tested, because a failed open also passes on whatever header was
    // read.
    const FlacHeader header = header_reader.header();
    if (!opened.ok()) {
        FileFailure failure;
        failure.kind = FileFailure::Kind::not_opened;
        failure.input = options.file;
        failure.status = opened;
        failure.header = header;
        failure.frame_mismatch = frame_mismatch_behind(opened, options.file);
        printer.report(file_failure_line(failure));
        return file_failure_exit_code(failure);
    }
    // The stream is shown, so info succeeds; what it cannot show is told.
    const std::vector<std::string> warnings = metadata_warnings(header);
    // Warnings go out as reports in both modes; the JSON line also carries them, the table does
    // not.
    for (const std::string &warning : warnings)
        printer.report(warning_line(options.file, warning));
    // A copy, since the header is const and the file size comes from the session.
    FlacMetadata metadata = header.metadata;
    metadata.file_size = session.info().input_size;
    if (options.json) {
        printer.result(info_json_line(options.file, session.info(), metadata, warnings));
    } else {
        for (const std::string &line : info_table_lines(options.file, session.info(), metadata))
            printer.result(line);
    }
    return kExitSuccess;
}
