// The commands that describe: formats, probe and info.
#include "describe_commands.h"

#include <vector>

#include "json_text.h"
#include "plugin_output.h"
#include "sample_time.h"

namespace {

// One text tag with its label, which serves both as the JSON key and as the table's row name.
struct TagText {
    const char *name;
    std::string value;
};

// Both outputs go through this list, so a tag added here appears in each, in this order. Year and
// track are numbers and are written separately by the two printers.
std::vector<TagText> text_tags(const host_session::Tags &tags)
{
    return {
        {"title", tags.title},
        {"author", tags.author},
        {"album", tags.album},
        {"comment", tags.comment},
        {"genre", tags.genre},
    };
}

void print_info_json(const std::string &file, const host_session::StreamInfo &info, FILE *out)
{
    // The ordered type keeps keys as they are inserted, so the order of the assignments is the
    // order of the output.
    nlohmann::ordered_json tags;
    for (const TagText &tag : text_tags(info.tags))
        tags[tag.name] = tag.value;
    tags["year"] = info.tags.year;
    tags["track"] = info.tags.track;

    nlohmann::ordered_json json;
    json["file"] = file;
    json["format"] = info.format_name;
    json["format_long_name"] = info.format_long_name;
    json["codec"] = info.codec_name;
    json["codec_id"] = info.codec_id;
    json["sample_rate"] = info.sample_rate;
    json["channels"] = info.channels;
    json["bits_per_sample"] = info.bits_per_sample;
    // A default-constructed value is JSON null, which tells an unknown duration from one of zero.
    // Both branches are spelled as JSON values because the conditional needs one common type.
    json["duration_us"] = info.duration_us >= 0 ? nlohmann::ordered_json(info.duration_us) : nlohmann::ordered_json();
    json["bit_rate"] = info.bit_rate;
    json["tags"] = tags;
    // Null when the total is unknown, whatever number total_samples holds then.
    json["total_samples"] =
        info.total_known ? nlohmann::ordered_json(info.total_samples) : nlohmann::ordered_json();
    fprintf(out, "%s\n", one_line_json(json).c_str());
}

// Prefers the sample count, which is exact, and falls back on the duration in microseconds; a
// negative duration means that neither is known.
std::string duration_text(const host_session::StreamInfo &info)
{
    if (info.total_known)
        return seconds_text(info.total_samples, info.sample_rate) + " s (" + std::to_string(info.total_samples) +
               " samples)";
    if (info.duration_us < 0)
        return "unknown";
    char text[64];
    // The remainder is padded to six digits, as it is a fraction: 5000042 µs prints as 5.000042 s,
    // where an unpadded 42 would read as 5.42.
    snprintf(text, sizeof(text), "%lld.%06lld s", static_cast<long long>(info.duration_us / 1000000),
             static_cast<long long>(info.duration_us % 1000000));
    return text;
}

// Makes text fit for the table. The order matters: terminal_text gets what valid_utf8 returns, not
// the raw bytes.
std::string shown(const std::string &text) { return terminal_text(valid_utf8(text)); }

void print_info_table(const std::string &file, const host_session::StreamInfo &info, FILE *out)
{
    auto row = [out](const char *name, const std::string &value) {
        // The name is padded to 16 columns; a longer one would push its value to the right, not be
        // cut.
        fprintf(out, "%-16s %s\n", name, value.c_str());
    };
    row("file", shown(file));
    row("format", info.format_name + " (" + info.format_long_name + ")");
    row("codec", shown(info.codec_name) + " (" + host_session::codec_id_text(info.codec_id) + ")");
    // Zero or less is shown as unknown here and in the next two rows, while the bit rate is
    // printed as it stands, even when it is 0.
    row("sample rate", info.sample_rate > 0 ? std::to_string(info.sample_rate) + " Hz" : "unknown");
    row("channels", info.channels > 0 ? std::to_string(info.channels) : "unknown");
    row("bits per sample", info.bits_per_sample > 0 ? std::to_string(info.bits_per_sample) : "unknown");
    row("duration", duration_text(info));
    row("bit rate", std::to_string(info.bit_rate) + " bit/s");
    for (const TagText &tag : text_tags(info.tags))
        row(tag.name, shown(tag.value));
    row("year", std::to_string(info.tags.year));
    row("track", std::to_string(info.tags.track));
}

}  // namespace

// Lists what host_session has registered; no input is opened, and the result is always success.
int run_formats(FILE *out)
{
    fprintf(out, "Input formats:\n");
    for (const host_session::FormatEntry &format : host_session::registered_formats())
        fprintf(out, "  %-16s %s\n", format.name.c_str(), format.long_name.c_str());
    fprintf(out, "Codecs:\n");
    for (const host_session::CodecEntry &codec : host_session::registered_codecs())
        fprintf(out, "  %-16s %-7s %s\n", codec.name.c_str(), codec.type.c_str(), host_session::codec_id_text(codec.id).c_str());
    return kExitSuccess;
}

// Finding no matching format is a result and not a failure: it prints "none", or null in JSON, and
// exits with success. Only a probe whose status is not ok is reported as failed.
int run_probe(const ProbeOptions &options, FILE *out)
{
    const host_session::ProbeResult probe = host_session::probe(options.file);
    if (!probe.status.ok())
        return report_failure(options.file, probe.status.reason);

    if (options.json) {
        // Created as an object explicitly, so that an empty score list prints as {} and not as
        // null.
        nlohmann::ordered_json scores = nlohmann::ordered_json::object();
        for (const host_session::ProbeScore &score : probe.scores)
            scores[score.format] = score.score;
        nlohmann::ordered_json result;
        result["file"] = options.file;
        result["scores"] = scores;
        result["format"] = probe.winner.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(probe.winner);
        fprintf(out, "%s\n", one_line_json(result).c_str());
    } else {
        for (const host_session::ProbeScore &score : probe.scores)
            fprintf(out, "%-16s %d\n", score.format.c_str(), score.score);
        fprintf(out, "format: %s\n", probe.winner.empty() ? "none" : probe.winner.c_str());
    }
    return kExitSuccess;
}

// When the open fails, nothing is written to `out`: the message goes through report_line, and the
// exit code is the one open_failure chose.
int run_info(const InfoOptions &options, FILE *out)
{
    host_session::Session session;
    const host_session::Status opened = session.open(options.file, options.input_format);
    if (!opened.ok()) {
        const OpenFailure failure = open_failure(options.file, opened);
        report_line(failure.message);
        return failure.exit_code;
    }
    if (options.json)
        print_info_json(options.file, session.info(), out);
    else
        print_info_table(options.file, session.info(), out);
    return kExitSuccess;
}
