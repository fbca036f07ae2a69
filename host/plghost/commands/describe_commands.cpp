// The commands that describe: formats, probe and info.
#include "describe_commands.h"

#include "failure_words.h"
#include "file_names.h"
#include "flac_header.h"
#include "info_output.h"
#include "json_text.h"
#include "plugin_output.h"

int run_formats(FILE *out)
{
    fprintf(out, "Input formats:\n");
    for (const host_session::FormatEntry &format : host_session::registered_formats())
        fprintf(out, "  %-16s %s\n", format.name.c_str(), format.long_name.c_str());
    fprintf(out, "Codecs:\n");
    for (const host_session::CodecEntry &codec : host_session::registered_codecs())
        fprintf(out, "  %-16s %-7s %s\n", codec.name.c_str(), codec.type.c_str(),
                host_session::codec_id_text(codec.id).c_str());
    return kExitSuccess;
}

int run_probe(const ProbeOptions &options, FILE *out)
{
    const host_session::ProbeResult probe = host_session::probe(options.file);
    if (!probe.status.ok())
        return report_failure(shown_name(options.file), failure_words(probe.status, options.file));

    if (options.json) {
        nlohmann::ordered_json scores = nlohmann::ordered_json::object();
        for (const host_session::ProbeScore &score : probe.scores)
            scores[score.format] = score.score;
        nlohmann::ordered_json result;
        result["file"] = options.file;
        result["scores"] = scores;
        result["format"] =
            probe.winner.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(probe.winner);
        fprintf(out, "%s\n", one_line_json(result).c_str());
    } else {
        for (const host_session::ProbeScore &score : probe.scores)
            fprintf(out, "%-16s %d\n", score.format.c_str(), score.score);
        fprintf(out, "format: %s\n", probe.winner.empty() ? "none" : probe.winner.c_str());
    }
    if (probe.winner.empty())
        return report_failure(shown_name(options.file), "not recognised by any input format");
    return kExitSuccess;
}

int run_info(const InfoOptions &options, FILE *out)
{
    host_session::Session session;
    FlacHeaderReader header_reader;
    const host_session::Status opened =
        session.open(options.file, options.input_format, header_reader.observer());
    const FlacHeader header = header_reader.header();
    if (!opened.ok()) {
        const OpenFailure failure = open_failure(options.file, opened, header);
        report_line(failure.message);
        return failure.exit_code;
    }
    if (header.cut_by_limit)
        report_line(shown_name(options.file) + ": warning: the metadata runs past its first " +
                    std::to_string(FlacHeaderReader::kRecordLimit) +
                    " bytes; the comments and pictures after them are not shown");
    FlacMetadata metadata = header.metadata;
    metadata.file_size = session.info().input_size;
    if (options.json)
        print_info_json(options.file, session.info(), metadata, out);
    else
        print_info_table(options.file, session.info(), metadata, out);
    return kExitSuccess;
}
