// Names as plghost shows them.
#ifndef HOST_PLGHOST_FILE_NAMES_H
#define HOST_PLGHOST_FILE_NAMES_H

#include <string>

// `path` as printed: control characters escaped, and a byte that is not
// valid UTF-8 shown as \xHH (terminal_text).
std::string shown_name(const std::string &path);

// The words for inputs that name standard input ("-") more than once.
std::string standard_input_repeated_words();

#endif
