/*
 * Builds the two forms of the info report, table lines and one JSON object, from the same
 * StreamInfo and FlacMetadata. Both take tags from text_tags, lengths from duration_in and the
 * average rate from file_bit_rate, so their figures agree. Those two helpers answer -1 for
 * unknown, which the table words or leaves out and the JSON writes as null. The table escapes text
 * as it builds each row, while the JSON keeps raw strings until one_line_json writes them.
 */
#include "info_output.h"

#include <algorithm>
#include <vector>

#include "decode_reasons.h"
#include "file_names.h"
#include "mul_div.h"
#include "safe_text.h"
#include "sample_time.h"

namespace {

struct TagText {
    const char *name;
    std::string value;
};

// The order here is the order of the table's rows and of the JSON's keys, and each name serves as
// both label and key.
std::vector<TagText> text_tags(const host_session::Tags &tags)
{
    return {
        {"title", tags.title},     {"author", tags.author}, {"album", tags.album},
        {"comment", tags.comment}, {"genre", tags.genre},
    };
}

// valid_utf8 must come first: it turns bad bytes into U+FFFD, as the JSON does, where
// terminal_text alone would print them as \xHH.
std::string shown(const std::string &text)
{
    return terminal_text(valid_utf8(text));
}

// The stream's length in units of 1/`per_second` s, rounded to the nearest
// as the table's seconds are; -1 unknown. The host's own figure is cut down
// to the microsecond, so it serves only when the sample count is unknown.
int64_t duration_in(const host_session::StreamInfo &info, uint64_t per_second)
{
    if (info.total_known && info.sample_rate > 0) {
        uint64_t units;
        const bool fits =
            portable::mul_div_u64(info.total_samples, per_second, static_cast<uint64_t>(info.sample_rate),
                                  portable::Rounding::nearest, &units);
        // 100000 samples at 44100 Hz are 2267.57 ms, so 2268. A length too large for int64_t
        // counts as unknown.
        return fits && units <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(units) : -1;
    }
    if (info.duration_us < 0)
        return -1;
    // per_second must divide 1000000; the callers pass 1000 and 1000000. For milliseconds, 2267573
    // us plus 500, divided by 1000, gives 2268.
    const int64_t us_per_unit = static_cast<int64_t>(1000000 / per_second);
    return (info.duration_us + us_per_unit / 2) / us_per_unit;
}

std::string duration_text(const host_session::StreamInfo &info)
{
    const int64_t ms = duration_in(info, 1000);
    // 100000 samples at 44100 Hz read "2.267574 s (0:00:02.268, 100000 samples)".
    if (info.total_known && info.sample_rate > 0)
        return seconds_text(info.total_samples, info.sample_rate) + " s (" +
               clock_text(static_cast<uint64_t>(ms)) + ", " + std::to_string(info.total_samples) +
               " samples)";
    if (info.duration_us < 0)
        return "unknown";
    char text[64];
    // The six-digit padding keeps the fraction's leading zeros: 2000005 us is "2.000005 s".
    snprintf(text, sizeof(text), "%lld.%06lld s", static_cast<long long>(info.duration_us / 1000000),
             static_cast<long long>(info.duration_us % 1000000));
    return std::string(text) + " (" + clock_text(static_cast<uint64_t>(ms)) + ")";
}

// The whole file's bits over the stream's length, in bit/s; -1 when the
// size or the length is unknown. Exact from the sample count when known.
int64_t file_bit_rate(const host_session::StreamInfo &info, const FlacMetadata &metadata)
{
    if (metadata.file_size < 0)
        return -1;
    const uint64_t bytes = static_cast<uint64_t>(metadata.file_size);
    uint64_t rate;
    bool fits;
    // 1000000 bytes over 441000 samples at 44100 Hz give 1000000 * 352800 / 441000 = 800000 bit/s.
    // A count of zero cannot be a divisor, so it falls through to the microseconds.
    if (info.total_known && info.total_samples > 0 && info.sample_rate > 0)
        fits = portable::mul_div_u64(bytes, 8 * static_cast<uint64_t>(info.sample_rate), info.total_samples,
                                     portable::Rounding::nearest, &rate);
    else if (info.duration_us > 0)
        fits = portable::mul_div_u64(bytes, 8 * 1000000, static_cast<uint64_t>(info.duration_us),
                                     portable::Rounding::nearest, &rate);
    else
        return -1;
    // A rate too large to hold is capped instead of becoming -1, since size and length are both
    // known.
    return fits && rate <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(rate) : INT64_MAX;
}

std::string picture_text(const FlacPicture &picture)
{
    return picture.type_name + ", " + picture.mime_type + ", " + std::to_string(picture.size) + " bytes, " +
           std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

}  // namespace

std::vector<std::string> info_table_lines(const std::string &file, const host_session::StreamInfo &info,
                                          const FlacMetadata &metadata)
{
    std::vector<std::string> lines;
    auto row = [&lines](const char *name, const std::string &value) {
        std::string line = name;
        // Pads short names to 16 columns and, through max, never cuts a longer one.
        line.resize(std::max<size_t>(line.size(), 16), ' ');
        lines.push_back(line + " " + value);
    };
    row("file", shown_name(file));
    row("format", info.format_name + " (" + info.format_long_name + ")");
    row("codec", shown(info.codec_name) + " (" + host_session::codec_id_text(info.codec_id) + ")");
    row("sample rate", info.sample_rate > 0 ? std::to_string(info.sample_rate) + " Hz" : "unknown");
    row("channels", info.channels > 0 ? std::to_string(info.channels) : "unknown");
    std::string depth = info.bits_per_sample > 0 ? std::to_string(info.bits_per_sample) : "unknown";
    if (info.bits_per_sample > 0 && !depth_decoded(info.bits_per_sample))
        depth += " (not decodable: the plug-in decodes 8 and 16)";
    row("bits per sample", depth);
    row("duration", duration_text(info));
    std::string bit_rate = std::to_string(info.bit_rate) + " bit/s";
    const int64_t file_rate = file_bit_rate(info, metadata);
    if (file_rate >= 0)
        bit_rate += " as PCM, " + std::to_string(file_rate) + " bit/s in the file on average";
    row("bit rate", bit_rate);
    // A tag the file does not carry gets no line.
    for (const TagText &tag : text_tags(info.tags)) {
        if (!tag.value.empty())
            row(tag.name, shown(tag.value));
    }
    if (info.tags.year != 0)
        row("year", std::to_string(info.tags.year));
    if (info.tags.track != 0)
        row("track", std::to_string(info.tags.track));
    // Walks the list of indexes in step with the comments, so one pass is enough. With indexes 1
    // and 3, the iterator waits at 1 until i reaches it, then waits at 3; an index out of order
    // would stall it.
    auto next_unsplit = metadata.unsplit_comments.begin();  // in increasing order
    for (size_t i = 0; i < metadata.comments.size(); ++i) {
        const auto &comment = metadata.comments[i];
        const bool unsplit = next_unsplit != metadata.unsplit_comments.end() && *next_unsplit == i;
        if (unsplit)
            ++next_unsplit;
        // An entry without "=" is shown as it is, not as a name with an empty value.
        row("vorbis comment",
            unsplit ? shown(comment.first) + " (no \"=\")" : shown(comment.first + "=" + comment.second));
    }
    // The MIME type is text too, so the whole row is escaped.
    for (const FlacPicture &picture : metadata.pictures)
        row("picture", shown(picture_text(picture)));
    return lines;
}

// Strings go in without shown(): one_line_json does its own replacing and escaping, and escaping
// here as well would double each backslash for a parser.
std::string info_json_line(const std::string &file, const host_session::StreamInfo &info,
                           const FlacMetadata &metadata, const std::vector<std::string> &warnings)
{
    // A tag the file does not carry is null, as the table leaves it out.
    nlohmann::ordered_json tags;
    for (const TagText &tag : text_tags(info.tags))
        tags[tag.name] = tag.value.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(tag.value);
    tags["year"] = info.tags.year != 0 ? nlohmann::ordered_json(info.tags.year) : nlohmann::ordered_json();
    tags["track"] = info.tags.track != 0 ? nlohmann::ordered_json(info.tags.track) : nlohmann::ordered_json();

    // Starting from array() makes a file without comments give [] and not null. Each comment
    // becomes a [name, value] pair, so repeated names all survive, as they would not as object
    // keys.
    nlohmann::ordered_json comments = nlohmann::ordered_json::array();
    for (const auto &comment : metadata.comments)
        comments.push_back({comment.first, comment.second});
    nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
    for (const FlacPicture &picture : metadata.pictures) {
        nlohmann::ordered_json entry;
        entry["type"] = picture.type;
        entry["type_name"] = picture.type_name;
        entry["mime_type"] = picture.mime_type;
        entry["description"] = picture.description;
        entry["size"] = picture.size;
        entry["width"] = picture.width;
        entry["height"] = picture.height;
        pictures.push_back(entry);
    }
    const int64_t file_rate = file_bit_rate(info, metadata);

    // Keys are printed in the order they are assigned here.
    nlohmann::ordered_json json;
    json["file"] = file;
    json["format"] = info.format_name;
    json["format_long_name"] = info.format_long_name;
    json["codec"] = info.codec_name;
    json["codec_id"] = info.codec_id;
    json["sample_rate"] = info.sample_rate;
    json["channels"] = info.channels;
    json["bits_per_sample"] = info.bits_per_sample;
    // Rounded from the samples where they are known: 100000 at 44100 Hz give 2267574, where a
    // figure cut down would be 2267573.
    const int64_t microseconds = duration_in(info, 1000000);
    json["duration_us"] = microseconds >= 0 ? nlohmann::ordered_json(microseconds) : nlohmann::ordered_json();
    json["bit_rate"] = info.bit_rate;
    json["tags"] = tags;
    // null keeps an unknown count apart from a known count of 0.
    json["total_samples"] =
        info.total_known ? nlohmann::ordered_json(info.total_samples) : nlohmann::ordered_json();
    json["file_bit_rate"] = file_rate >= 0 ? nlohmann::ordered_json(file_rate) : nlohmann::ordered_json();
    json["vorbis_comments"] = comments;
    json["pictures"] = pictures;
    json["warnings"] = warnings;
    // Whether decode and test can turn this depth into PCM; null when the
    // depth is unknown.
    json["depth_decoded"] = info.bits_per_sample > 0
                                ? nlohmann::ordered_json(depth_decoded(info.bits_per_sample))
                                : nlohmann::ordered_json();
    return one_line_json(json);
}
