/*
 * Escapes names for printing and words the refusal of repeated standard input.
 */
#include "file_names.h"

#include "safe_text.h"

std::string shown_name(const std::string &path)
{
    return terminal_text(path);
}

std::string standard_input_repeated_words()
{
    return "standard input (-) is named more than once: it can be read only once";
}
