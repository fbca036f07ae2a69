#include "describe_words.h"

#include <algorithm>

#include "file_names.h"
#include "safe_text.h"

namespace {

// `text` padded with spaces to `width` columns at least.
std::string padded(std::string text, size_t width)
{
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

std::vector<std::string> formats_lines(const std::vector<host_session::FormatEntry> &formats,
                                       const std::vector<host_session::CodecEntry> &codecs)
{
    std::vector<std::string> lines{"Input formats:"};
    for (const host_session::FormatEntry &format : formats)
        lines.push_back("  " + padded(format.name, 16) + " " + format.long_name);
    lines.push_back("Codecs:");
    for (const host_session::CodecEntry &codec : codecs)
        lines.push_back("  " + padded(codec.name, 16) + " " + padded(codec.type, 7) + " " +
                        host_session::codec_id_text(codec.id));
    return lines;
}

std::vector<std::string> probe_lines(const host_session::ProbeResult &probe)
{
    std::vector<std::string> lines;
    for (const host_session::ProbeScore &score : probe.scores)
        lines.push_back(padded(score.format, 16) + " " + std::to_string(score.score));
    lines.push_back("format: " + (probe.winner.empty() ? std::string("none") : probe.winner));
    return lines;
}

std::string probe_json_line(const std::string &file, const host_session::ProbeResult &probe)
{
    nlohmann::ordered_json scores = nlohmann::ordered_json::object();
    for (const host_session::ProbeScore &score : probe.scores)
        scores[score.format] = score.score;
    nlohmann::ordered_json result;
    result["file"] = file;
    result["scores"] = scores;
    result["format"] = probe.winner.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(probe.winner);
    return one_line_json(result);
}

std::string not_recognised_words()
{
    return "not recognised by any input format";
}

std::string metadata_cut_line(const std::string &file, size_t limit)
{
    return shown_name(file) + ": warning: the metadata runs past its first " + std::to_string(limit) +
           " bytes; the comments and pictures after them are not shown";
}
