#include "json_text.h"

#include <string.h>

namespace {

std::string dump_scalar(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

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

std::string bounded_text(const char *field, size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}

std::string valid_utf8(const std::string &bytes)
{
    // nlohmann's replacing serialiser is the one UTF-8 validator the tool
    // uses, so the text table and the JSON agree on what gets replaced.
    return nlohmann::json::parse(dump_scalar(bytes)).get<std::string>();
}

std::string one_line_json(const nlohmann::ordered_json &value)
{
    std::string text;
    append_one_line(value, text);
    return text;
}
