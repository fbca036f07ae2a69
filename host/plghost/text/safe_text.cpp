#include "safe_text.h"

#include <stdio.h>
#include <string.h>

namespace {

std::string dump_scalar(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The length of the UTF-8 sequence that starts at `at` (a byte of 0x80 or
// more), or 0 when it is none: no overlong forms, no surrogates, nothing past
// U+10FFFF.
size_t utf8_sequence_length(const std::string &text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at `at`.
uint32_t code_point(const std::string &text, size_t at, size_t length)
{
    static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t point = static_cast<unsigned char>(text[at]) & kLeadMask[length];
    for (size_t k = 1; k < length; ++k)
        point = point << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return point;
}

// The controls of bidirectional text: embeddings, overrides, isolates and
// marks, which reorder what a terminal shows after them.
bool is_bidi_control(uint32_t point)
{
    return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x200E ||
           point == 0x200F || point == 0x061C;
}

// A scalar as JSON with the characters a terminal acts on escaped as well
// (DEL, C1 and the bidirectional controls, which JSON allows raw): the same
// value to a parser, and harmless on a screen.
std::string shown_json(const nlohmann::ordered_json &value)
{
    const std::string text = dump_scalar(value);
    if (!value.is_string())
        return text;
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : utf8_sequence_length(text, i);
        const uint32_t point = length == 0 ? 0xFFFD : code_point(text, i, length);
        if (point == 0x7F || (point >= 0x80 && point <= 0x9F) || is_bidi_control(point)) {
            snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(point));
            out += escape;
        } else {
            out.append(text, i, length == 0 ? 1 : length);
        }
        i += length == 0 ? 0 : length - 1;
    }
    return out;
}

void append_one_line(const nlohmann::ordered_json &value, std::string &text)
{
    if (value.is_object()) {
        text += '{';
        const char *separator = "";
        for (const auto &member : value.items()) {
            text += separator;
            text += shown_json(member.key());
            text += ": ";
            append_one_line(member.value(), text);
            separator = ", ";
        }
        text += '}';
    } else if (value.is_array()) {
        text += '[';
        const char *separator = "";
        for (const auto &element : value) {
            text += separator;
            append_one_line(element, text);
            separator = ", ";
        }
        text += ']';
    } else {
        text += shown_json(value);
    }
}

}  // namespace

std::string valid_utf8(const std::string &bytes)
{
    // nlohmann's replacing serialiser decides what is replaced here and in
    // one_line_json, so the text table and the JSON replace the same bytes;
    // terminal_text reads the sequences itself, since it escapes instead.
    return nlohmann::json::parse(dump_scalar(bytes)).get<std::string>();
}

std::string terminal_text(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : utf8_sequence_length(text, i);
        if (length == 0) {
            snprintf(escape, sizeof(escape), "\\x%02X", c);  // not UTF-8: the byte, as printf shows it
            out += escape;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(escape, sizeof(escape), "\\x%02X", c);
            out += escape;
        } else if (length > 1 &&
                   (code_point(text, i, length) <= 0x9F || is_bidi_control(code_point(text, i, length)))) {
            snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(code_point(text, i, length)));
            out += escape;
            i += length - 1;
        } else {
            out.append(text, i, length);
            i += length - 1;
        }
    }
    return out;
}

std::string one_line_json(const nlohmann::ordered_json &value)
{
    std::string text;
    append_one_line(value, text);
    return text;
}
