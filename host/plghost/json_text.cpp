/*
 * Turns text and JSON values into printable form. valid_utf8 and one_line_json both rely on
 * dump_scalar, which replaces malformed UTF-8 instead of throwing, while terminal_text expects
 * text that is already valid and escapes its control characters.
 */
#include "json_text.h"

#include <stdio.h>
#include <string.h>

namespace {

std::string dump_scalar(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Walks containers itself because the library's compact dump puts no space after colons or commas:
// {"a":[1,2]} becomes {"a": [1, 2]}.
void append_one_line(const nlohmann::ordered_json &value, std::string &text)
{
    if (value.is_object()) {
        text += '{';
        const char *separator = "";
        for (const auto &member : value.items()) {
            text += separator;
            text += dump_scalar(member.key());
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
        text += dump_scalar(value);
    }
}

}  // namespace

std::string valid_utf8(const std::string &bytes)
{
    // nlohmann's replacing serialiser is the one UTF-8 validator the tool
    // uses, so the text table and the JSON agree on what gets replaced.
    return nlohmann::json::parse(dump_scalar(bytes)).get<std::string>();
}

std::string terminal_text(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            // Doubled so that a real backslash followed by n cannot be mistaken for an escaped
            // newline.
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(escape, sizeof(escape), "\\x%02X", c);
            out += escape;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(c);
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
