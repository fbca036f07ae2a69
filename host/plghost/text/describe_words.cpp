/*
 * Builds the text for the registered formats and codecs, for a probe's scores (as lines or as one
 * line of JSON) and for the warnings about a file's metadata. Functions that return a vector give
 * one element for each line, and nothing is printed here. metadata_warnings returns its texts
 * without a file name; warning_line is what puts the name before such a text.
 */
#include "describe_words.h"

#include <algorithm>

#include "failure_words.h"
#include "file_names.h"
#include "safe_text.h"

namespace {

// `text` padded with spaces to `width` columns at least.
std::string padded(std::string text, size_t width)
{
    // resize alone would cut a longer text, so the larger size wins: at width 16, a name of 4
    // characters gains 12 spaces and one of 20 stays whole.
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
    // Made an object explicitly, so that a probe without scores gives {} and not null. The ordered
    // type keeps the formats in the order of the probe.
    nlohmann::ordered_json scores = nlohmann::ordered_json::object();
    for (const host_session::ProbeScore &score : probe.scores)
        scores[score.format] = score.score;
    nlohmann::ordered_json result;
    result["file"] = file;
    result["scores"] = scores;
    // No winner is JSON null here, not the word "none" that probe_lines shows, so a reader cannot
    // take it for a format's name.
    result["format"] = probe.winner.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(probe.winner);
    return one_line_json(result);
}

std::string not_recognised_words()
{
    return "not recognised by any input format";
}

std::string metadata_cut_words(size_t limit)
{
    return "the metadata runs past its first " + std::to_string(limit) +
           " bytes; the comments and pictures after them are not shown";
}

std::string metadata_cut_line(const std::string &file, size_t limit)
{
    return warning_line(file, metadata_cut_words(limit));
}

std::vector<std::string> metadata_warnings(const FlacHeader &header)
{
    std::vector<std::string> warnings;
    if (header.cut_by_limit)
        warnings.push_back(metadata_cut_words(FlacHeaderReader::kRecordLimit));
    // The refused block told last; SIZE_MAX stands for none yet. Only one index is remembered, so
    // the problems of a block must follow each other: refused problems in blocks 2, 2 and 5 give
    // two warnings.
    size_t refused_told = SIZE_MAX;
    for (const BlockProblem &problem : header.blocks.problems) {
        using Kind = BlockProblem::Kind;
        // A missing "=" is passed over without marking the block as told, so a later problem of
        // the same block can still give the reason.
        if (problem.refused) {
            // libFLAC shows nothing of the block: its first problem says why.
            if (problem.kind == Kind::no_equals || refused_told == problem.index)
                continue;
            refused_told = problem.index;
            warnings.push_back(block_problem_words(problem) + "; the block is not shown");
        } else if (problem.kind == Kind::comment_past_end) {
            // Each comment starts where the one before it ends, so a length past the block's end
            // loses the place of those that follow.
            warnings.push_back(block_problem_words(problem) + "; it and the comments after it are not shown");
        } else {
            warnings.push_back(block_problem_words(problem));
        }
    }
    // The list does not hold every problem; this line accounts for the rest by number.
    if (header.blocks.problems_left_out > 0)
        warnings.push_back("and " + std::to_string(header.blocks.problems_left_out) +
                           " more problems in the metadata blocks");
    return warnings;
}

std::string warning_line(const std::string &file, const std::string &warning)
{
    return shown_name(file) + ": warning: " + warning;
}
