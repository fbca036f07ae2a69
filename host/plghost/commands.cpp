// The commands that describe: formats, probe and info.
#include "commands.h"

#include <string.h>

#include <vector>

#include "input_file.h"
#include "json_text.h"
#include "ffmpeg_api.h"

namespace {

const char *codec_type_name(CodecType type)
{
    // The type is whatever a codec record holds, so CODEC_TYPE_UNKNOWN and values outside the
    // enumeration both end in the default.
    switch (type) {
    case CODEC_TYPE_VIDEO: return "video";
    case CODEC_TYPE_AUDIO: return "audio";
    case CODEC_TYPE_DATA: return "data";
    default: return "unknown";
    }
}

// Always eight digits, so ids line up: 0x1500c becomes "0x0001500C". That is ten characters and a
// terminator, which fits the 16-byte buffer.
std::string hex_id(uint32_t id)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(id));
    return text;
}

// Prints the reason and hands back the exit code, so that a caller can report and return in one
// statement.
int file_error(const std::string &file, const std::string &reason)
{
    fprintf(stderr, "plghost: %s: %s\n", file.c_str(), reason.c_str());
    return kExitFileError;
}

// The bytes av_open_input_file offers the probes in its first round.
constexpr int kProbeBytes = 2048;

// Up to kProbeBytes bytes from the file's start, read the way the runtime
// reads it for probing, with zeroed padding behind them.
int read_probe_bytes(const std::string &file, std::vector<unsigned char> &bytes)
{
    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    const int opened = url_fopen(&pb, file.c_str(), URL_RDONLY);
    // Runtime errors are negated errno values; negating again gives strerror the number it
    // expects.
    if (opened < 0)
        return file_error(file, std::string("cannot open: ") + strerror(-opened));
    bytes.assign(kProbeBytes + 64, 0);
    // A file shorter than kProbeBytes gives a smaller count, and an empty one gives 0, which is
    // not an error here.
    const int size = get_buffer(&pb, bytes.data(), kProbeBytes);
    // Closed before the result is checked, so the failure path releases the file and its buffer
    // too.
    url_fclose(&pb);
    if (size < 0)
        return file_error(file, std::string("cannot read: ") + strerror(-size));
    // The length is cut to the bytes actually read, since run_probe passes it on as buf_size.
    bytes.resize(static_cast<size_t>(size));
    return kExitSuccess;
}

struct TagText {
    const char *name;
    std::string value;
};

// Both output forms take their text tags from here, which keeps the tags and their order the same
// in each. The size of each array goes along as the limit for reading it.
std::vector<TagText> text_tags(const AVFormatContext *context)
{
    return {
        {"title", bounded_text(context->title, sizeof(context->title))},
        {"author", bounded_text(context->author, sizeof(context->author))},
        {"album", bounded_text(context->album, sizeof(context->album))},
        {"comment", bounded_text(context->comment, sizeof(context->comment))},
        {"genre", bounded_text(context->genre, sizeof(context->genre))},
    };
}

void print_info_json(const std::string &file, const InputFile &input, FILE *out)
{
    const AVFormatContext *context = input.context();
    const AVCodecContext *codec = input.codec_context();
    // An ordered_json keeps keys in the order they are inserted, so the assignments below fix the
    // order of the output.
    nlohmann::ordered_json tags;
    for (const TagText &tag : text_tags(context))
        tags[tag.name] = tag.value;
    tags["year"] = context->year;
    tags["track"] = context->track;

    nlohmann::ordered_json info;
    info["file"] = file;
    info["format"] = context->iformat->name ? context->iformat->name : "";
    info["format_long_name"] = context->iformat->long_name ? context->iformat->long_name : "";
    info["codec"] = input.codec_name();
    // The id is a plain decimal number in JSON, while the table shows it in hexadecimal; 0x10000
    // appears here as 65536.
    info["codec_id"] = codec_id_of(&codec->codec_id);
    info["sample_rate"] = codec->sample_rate;
    info["channels"] = codec->channels;
    info["bits_per_sample"] = input.bits_per_sample();
    // Passed on unconverted, so an unknown duration shows up as the number behind AV_NOPTS_VALUE.
    info["duration_us"] = context->duration;
    info["bit_rate"] = context->bit_rate;
    info["tags"] = tags;
    fprintf(out, "%s\n", one_line_json(info).c_str());
}

// An unknown or negative duration keeps its raw number in the text. Others are split into seconds
// and a remainder padded to six digits: 61000042 gives "61.000042 s", where without the padding it
// would read "61.42 s".
std::string duration_text(int64_t duration_us)
{
    if (duration_us == AV_NOPTS_VALUE || duration_us < 0)
        return "unknown (" + std::to_string(duration_us) + " us)";
    char text[64];
    snprintf(text, sizeof(text), "%lld.%06lld s", static_cast<long long>(duration_us / 1000000),
             static_cast<long long>(duration_us % 1000000));
    return text;
}

void print_info_table(const std::string &file, const InputFile &input, FILE *out)
{
    const AVFormatContext *context = input.context();
    const AVCodecContext *codec = input.codec_context();
    // Names are padded to 16 columns so that the values line up; a longer name would push its
    // value right rather than be cut.
    auto row = [out](const char *name, const std::string &value) {
        fprintf(out, "%-16s %s\n", name, value.c_str());
    };
    row("file", valid_utf8(file));
    row("format", std::string(context->iformat->name ? context->iformat->name : "") + " (" +
                      (context->iformat->long_name ? context->iformat->long_name : "") + ")");
    row("codec", valid_utf8(input.codec_name()) + " (" + hex_id(codec_id_of(&codec->codec_id)) + ")");
    row("sample rate", std::to_string(codec->sample_rate) + " Hz");
    row("channels", std::to_string(codec->channels));
    row("bits per sample", std::to_string(input.bits_per_sample()));
    row("duration", duration_text(context->duration));
    row("bit rate", std::to_string(context->bit_rate) + " bit/s");
    for (const TagText &tag : text_tags(context))
        row(tag.name, valid_utf8(tag.value));
    row("year", std::to_string(context->year));
    row("track", std::to_string(context->track));
}

}  // namespace

// Walks the runtime's own linked lists, so entries appear in registration order and whatever
// plug-ins registered before the call is included. Names may be null in a record and are then
// printed as empty text.
int run_formats(FILE *out)
{
    fprintf(out, "Input formats:\n");
    for (AVInputFormat *format = first_iformat; format; format = format->next)
        fprintf(out, "  %-16s %s\n", format->name ? format->name : "",
                format->long_name ? format->long_name : "");
    fprintf(out, "Codecs:\n");
    for (AVCodec *codec = first_avcodec; codec; codec = codec->next)
        fprintf(out, "  %-16s %-7s %s\n", codec->name ? codec->name : "", codec_type_name(codec->type),
                hex_id(codec_id_of(&codec->id)).c_str());
    return kExitSuccess;
}

// Asks each registered format to score the file's first bytes, without opening the file as an
// input. The scores are gathered before anything is printed, so both output forms are built from
// the same single pass. A file that cannot be read ends the command with the code from
// read_probe_bytes.
int run_probe(const ProbeOptions &options, FILE *out)
{
    std::vector<unsigned char> bytes;
    const int read = read_probe_bytes(options.file, bytes);
    if (read != kExitSuccess)
        return read;

    AVProbeData probe;
    probe.filename = options.file.c_str();
    probe.buf = bytes.data();
    probe.buf_size = static_cast<int>(bytes.size());
    // Made an object explicitly: a default-constructed value would print as null instead of {} if
    // no format were registered.
    nlohmann::ordered_json scores = nlohmann::ordered_json::object();
    // Kept beside the JSON object because names can repeat: two formats of the same name share one
    // key there, holding the later score, but get a row each here.
    std::vector<std::pair<std::string, int>> rows;
    const AVInputFormat *winner = nullptr;
    // Starting at 0 means a format must score at least 1 to win, as in av_probe_input_format.
    // Scores of 0, 50, 80 and 80 make the third format the winner.
    int best = 0;
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        // A format without a read_probe is still listed, with score 0.
        const int score = format->read_probe ? format->read_probe(&probe) : 0;
        const std::string name = format->name ? format->name : "";
        scores[name] = score;
        rows.emplace_back(name, score);
        if (score > best) {  // strictly greater: ties go to the first registered
            best = score;
            winner = format;
        }
    }

    if (options.json) {
        nlohmann::ordered_json result;
        result["file"] = options.file;
        result["scores"] = scores;
        // With no winner the value is JSON null, which keeps it apart from a winner that has no
        // name, shown as an empty string.
        result["format"] = winner ? nlohmann::ordered_json(winner->name ? winner->name : "")
                                  : nlohmann::ordered_json();
        fprintf(out, "%s\n", one_line_json(result).c_str());
    } else {
        for (const auto &row : rows)
            fprintf(out, "%-16s %d\n", row.first.c_str(), row.second);
        fprintf(out, "format: %s\n", winner ? winner->name : "none");
    }
    return kExitSuccess;
}

// The input is opened through InputFile, whose exit code is returned unchanged on failure, before
// anything is written to out.
int run_info(const InfoOptions &options, FILE *out)
{
    InputFile input;
    const int opened = input.open(options.file, options.input_format);
    if (opened != kExitSuccess)
        return opened;
    if (options.json)
        print_info_json(options.file, input, out);
    else
        print_info_table(options.file, input, out);
    return kExitSuccess;
}
