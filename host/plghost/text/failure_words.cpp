/*
 * Turns a session's Status, with what was recorded of the input's first bytes and of a mismatched
 * frame, into the reason a user reads. failure_words chooses by the status's kind; words that
 * depend on the input format come from the kFormats row that words_of finds by name, and a format
 * without a row gets general words. A header that did not read goes through header_words, which
 * can ask the row for a detail and so reach block_problem_words. is_failed_seek uses the same
 * table, so that damaged data after a seek can be told as a missed seek.
 */
#include "failure_words.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "ffmpeg_api.h"

namespace {

using host_session::Call;
using host_session::ErrorKind;
using host_session::Status;

// What the words say about files of one input format.
struct FormatWords {
    // The key of the table: it must equal the name in Status and in the registered formats
    // exactly, or the row is not found.
    const char *format;     // the input format's short name
    const char *file_kind;  // the kind of file it reads, as users name it
    // Why its header reader failed, when the first bytes the open read
    // tell; nullptr or "" when they do not.
    std::string (*header_detail)(const FlacHeader &header);
    // The first bytes show the damage that stopped the reader, which then
    // outranks its own "out of memory" (libFLAC calls some damaged blocks so).
    bool (*header_damage_found)(const FlacHeader &header);
    const char *format_change;  // the words when no frame was found unlike the header
    // The reader answers every read after a failed seek with damaged data.
    bool damaged_after_seek_is_failed_seek;
};

// `one` and `many` bring their own leading space: 1 gives "1 byte", while 0 and 2 give "0 bytes"
// and "2 bytes".
std::string counted(uint64_t value, const char *one, const char *many)
{
    return std::to_string(value) + (value == 1 ? one : many);
}

std::string flac_header_detail(const FlacHeader &header)
{
    switch (header.start) {
    case FlacHeader::Start::empty: return "the file is empty";
    case FlacHeader::Start::not_flac: return "the file does not begin with the FLAC signature \"fLaC\"";
    case FlacHeader::Start::flac:
        // A file that ends too early is told as such even when a block could be blamed as well.
        if (header.ends_in_metadata)
            return "the file ends inside its metadata blocks, before the first frame";
        if (const BlockProblem *problem = blamed_problem(header.blocks))
            return block_problem_words(*problem);
        // STREAMINFO was read: the fault lies elsewhere.
        if (header.signature.state != StreamSignature::State::unreadable)
            return "the metadata blocks are damaged";
        break;
    case FlacHeader::Start::unknown: break;
    }
    // Reached when the start of the file is unknown, or when it is FLAC with no block to blame and
    // an unreadable signature state.
    return "the STREAMINFO block is damaged or missing";
}

// Whenever this holds, flac_header_detail has a definite reason to give: the end inside the
// metadata, or the same blamed block.
bool flac_header_damage_found(const FlacHeader &header)
{
    return header.start == FlacHeader::Start::flac && blamed_problem(header.blocks) != nullptr;
}

// One row for each format with words of its own. The closing `true` lets is_failed_seek take
// damaged data after a seek for a seek that missed.
const FormatWords kFormats[] = {
    {"flac_decore", "FLAC", flac_header_detail, flac_header_damage_found,
     "a frame's sample rate, channel count or depth differs from STREAMINFO", true},
};

// Returns nullptr for a name without a row, so callers must test the result. The rows are static,
// so a pointer to one stays valid.
const FormatWords *words_of(const std::string &format)
{
    for (const FormatWords &words : kFormats)
        if (format == words.format)
            return &words;
    return nullptr;
}

// An `error` of 0 means no system cause is known; strerror would still give words for it, and they
// would mislead here.
std::string with_cause(const std::string &what, int error)
{
    return error != 0 ? what + ": " + system_words(error) : what;
}

std::string sample_text(uint64_t sample)
{
    return "sample " + std::to_string(sample);
}

// The kinds of file the registered formats read: without a plug-in there
// are none, and nothing could have recognised the file.
std::string not_recognised()
{
    const std::vector<host_session::FormatEntry> registered = host_session::registered_formats();
    if (registered.empty())
        return "not recognised: no input format is registered (no plug-in was loaded)";
    std::string kinds;
    for (const host_session::FormatEntry &format : registered) {
        // A registered format without a row adds nothing. One row gives "not recognised as FLAC",
        // several are joined with " or ", and none at all leaves the general sentence below.
        if (const FormatWords *words = words_of(format.name))
            kinds += std::string(kinds.empty() ? "" : " or ") + words->file_kind;
    }
    return kinds.empty() ? "not recognised by any input format" : "not recognised as " + kinds;
}

std::string header_words(const Status &status, const FlacHeader &header, const FormatWords *words)
{
    // Three forms: "cannot read the FLAC header" for a format in the table, "cannot read the
    // header as NAME" for another, and no name at all when the status has none.
    const std::string what = words ? std::string("cannot read the ") + words->file_kind + " header"
                             : status.format.empty() ? std::string("cannot read the header")
                                                     : "cannot read the header as " + status.format;
    const bool damage_found = words && words->header_damage_found && words->header_damage_found(header);
    // Running out of memory is believed only if the first bytes show no damage; otherwise the
    // tests below go on towards the detail.
    if (status.code == AVERROR_NOMEM && !damage_found)
        return what + ": out of memory";
    // Tested before the plain I/O code because errno adds the cause, as in "read error:
    // input/output error".
    if (status.system_error != 0)
        return what + ": " + with_cause("read error", status.system_error);
    if (status.code == AVERROR_IO)
        return what + ": read error";
    if (!words || !words->header_detail)
        return what;
    // The file's contents are blamed last, after memory and read errors have been ruled out as the
    // cause.
    return what + ": " + words->header_detail(header);
}

// "frame at sample 20480 has 48000 Hz, STREAMINFO says 44100": every field
// that differs.
std::string frame_mismatch_words(const FrameMismatch &frame)
{
    std::string parts;
    // Adds one differing field, with ", and " between two. Channels and rate together read "2
    // channels, STREAMINFO says 1, and 48000 Hz, STREAMINFO says 44100".
    auto add = [&parts](const std::string &frame_has, unsigned declared) {
        parts +=
            (parts.empty() ? "" : ", and ") + frame_has + ", STREAMINFO says " + std::to_string(declared);
    };
    if (frame.channels != frame.declared_channels)
        add(counted(frame.channels, " channel", " channels"), frame.declared_channels);
    if (frame.sample_rate != frame.declared_rate)
        add(std::to_string(frame.sample_rate) + " Hz", frame.declared_rate);
    if (frame.bits_per_sample != frame.declared_bits)
        add(counted(frame.bits_per_sample, " bit per sample", " bits per sample"), frame.declared_bits);
    // The position is left out for a frame at sample 0. At least one field must differ, since
    // `parts` supplies the rest of the sentence.
    return (frame.sample == 0 ? "frame has " : "frame at sample " + std::to_string(frame.sample) + " has ") +
           parts;
}

std::string past_end_words(const Status &status)
{
    std::string words = sample_text(status.sample) + " is at or past the end of the stream";
    // An end that was found outranks one only declared, and with neither the sentence stops here.
    // For sample 1200 and a found end of 1000 it goes on ", which ends at sample 1000"; a declared
    // one gives " (1000 samples)".
    if (status.end_found)
        words += ", which ends at " + sample_text(status.end);
    else if (status.end_declared)
        words += " (" + std::to_string(status.end) + " samples)";
    return words;
}

}  // namespace

std::string block_problem_words(const BlockProblem &problem)
{
    using Kind = BlockProblem::Kind;
    const std::string block = "block #" + std::to_string(problem.index) + " (" + problem.type_name + ", " +
                              counted(problem.length, " byte", " bytes") + ")";
    // Holds only where `declared` is a length. For comments_missing it is a number of comments and
    // for not_read the number of the damaged block, so those cases use the raw value.
    const std::string declared = counted(problem.declared, " byte", " bytes");
    switch (problem.kind) {
    case Kind::streaminfo_too_short: return block + " is shorter than the " + declared + " of STREAMINFO";
    case Kind::too_short: return block + " is too short for its " + problem.field + " (" + declared + ")";
    case Kind::past_end:
        return block + ": its " + problem.field + " declares " + declared + ", past the block's end";
    case Kind::comments_missing:
        return block + " declares " + counted(problem.declared, " comment", " comments") + " and holds " +
               std::to_string(problem.held);
    case Kind::comment_past_end:
        return block + ": comment " + std::to_string(problem.entry) + " declares " + declared +
               ", past the block's end";
    case Kind::no_equals:
        return block + ": comment " + std::to_string(problem.entry) + " has no \"=\" between name and value";
    case Kind::refused: return block + " is damaged";
    case Kind::not_read:
        return block + " is not read: it follows the damaged block #" + std::to_string(problem.declared);
    }
    return block;
}

std::string system_words(int error)
{
    // Copied into a string at once, because a later strerror call may overwrite the text it
    // returned.
    std::string words = strerror(error);
    // The empty test guards the first character. Only A to Z is changed, so a message that starts
    // with any other byte stays as it is.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

bool is_failed_seek(const Status &status)
{
    if (status.kind == ErrorKind::seek_failed)
        return true;
    // The second way to miss: the seek itself seemed to work and the read after it reported
    // damage. This counts only for a format whose row says its reader behaves so.
    const FormatWords *words = words_of(status.format);
    return status.after_seek && status.kind == ErrorKind::damaged_data && words &&
           words->damaged_after_seek_is_failed_seek;
}

std::string failure_words(const Status &status, const FlacHeader &header,
                          const std::optional<FrameMismatch> &frame)
{
    // May be nullptr, so each use below needs words to fall back on.
    const FormatWords *words = words_of(status.format);
    switch (status.kind) {
    case ErrorKind::none: return std::string();
    case ErrorKind::unknown_format: return "unknown input format '" + status.format + "'";
    case ErrorKind::no_such_file: return "no such file";
    case ErrorKind::cannot_open:
        // Opening a folder gets its own words, which tell a user more than the system's text after
        // "cannot open".
        if (status.system_error == EISDIR)
            return "it is a folder, not a file";
        return with_cause("cannot open", status.system_error);
    case ErrorKind::not_recognised:
        // A stream cut before its first frame is too short for the formats
        // to recognise, and so is a small one whose header reader refused
        // a block; its own first bytes tell why.
        if (header.start == FlacHeader::Start::flac &&
            (header.ends_in_metadata || flac_header_damage_found(header)))
            return not_recognised() + ": " + flac_header_detail(header);
        return not_recognised();
    case ErrorKind::bad_header: return header_words(status, header, words);
    case ErrorKind::no_stream: return "no audio stream";
    case ErrorKind::no_decoder:
        return "no decoder for codec id " + host_session::codec_id_text(status.codec_id);
    case ErrorKind::codec_failed:
        // One kind covers two stages, and the call tells them apart: the codec never opened, or it
        // opened and then refused data.
        if (status.call == Call::open_codec)
            return "the codec '" + status.codec + "' would not open";
        return "the codec refused a packet";
    case ErrorKind::codec_overran: return "the codec overran its output buffer";
    case ErrorKind::damaged_data:
        // Asks the same function that callers can use, so the words and their view of the failure
        // agree. The reader gives one answer for both causes, so the sentence names both.
        if (is_failed_seek(status))
            return "cannot seek to " + sample_text(status.sample) +
                   ": it lies past the end of the stream, or the data there is damaged";
        return words ? std::string("damaged ") + words->file_kind + " data" : "damaged data";
    case ErrorKind::format_change:
        // The frame gives exact values when it was found. Without it the row's sentence serves, or
        // one that says "header", since STREAMINFO belongs to FLAC.
        if (frame)
            return frame_mismatch_words(*frame);
        return words ? words->format_change
                     : "a frame's sample rate, channel count or depth differs from the header";
    case ErrorKind::read_error: return with_cause("read error", status.system_error);
    case ErrorKind::out_of_memory: return "out of memory";
    case ErrorKind::cut_short: return "the file ends before its declared length";
    case ErrorKind::seek_failed:
        // A rewind always aims at the start, so it is worded without a sample number.
        if (status.call == Call::rewind)
            return "cannot go back to the start of the stream";
        return "cannot seek to " + sample_text(status.sample);
    case ErrorKind::cannot_go_back:
        return "cannot go back to " + sample_text(status.sample) + ": the input cannot seek";
    case ErrorKind::rate_unknown: return "cannot seek: the stream's sample rate is unknown";
    case ErrorKind::past_end: return past_end_words(status);
    case ErrorKind::not_open: return "no file is open";
    case ErrorKind::input_changed: return "the file changed while it was decoded";
    case ErrorKind::other: break;
    }
    // A kind without words of its own ends here, and the raw code is then the only clue to pass
    // on.
    return "the input format stopped with an error this host does not know (code " +
           std::to_string(status.code) + ")";
}
