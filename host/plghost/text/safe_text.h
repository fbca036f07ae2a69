// Text from the host's fixed-size fields, made safe for JSON and terminals.
#ifndef HOST_PLGHOST_SAFE_TEXT_H
#define HOST_PLGHOST_SAFE_TEXT_H

#include <stddef.h>

#include <string>

#include <nlohmann/json.hpp>

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string valid_utf8(const std::string &bytes);

// `text` safe to print on a terminal: control characters (C0, DEL and the
// C1 range U+0080 to U+009F, which some terminals take as escape sequences),
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069, which reorder the text after them) and the backslash
// become C-style escapes: \n, \t, \r, \\, else \xHH or \uHHHH; a byte that is not part of valid UTF-8 becomes \xHH, as `ls -b`
// shows it, so a name can be told and typed again. The rest passes unchanged.
std::string terminal_text(const std::string &text);

// `value` on one line, with ": " after keys and ", " between members, keys
// in their stored order; invalid UTF-8 in strings becomes U+FFFD, and DEL,
// the C1 controls and the bidirectional controls are written as \uHHHH,
// as JSON writes the C0 controls: the same text to a parser, and safe on
// a terminal.
std::string one_line_json(const nlohmann::ordered_json &value);

#endif
