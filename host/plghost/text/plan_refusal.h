// Why decode's or test's command line cannot be planned, as values: made
// by the plan (decode/decode_plan.h), worded by decode_words.h.
#ifndef HOST_PLGHOST_PLAN_REFUSAL_H
#define HOST_PLGHOST_PLAN_REFUSAL_H

#include <string>

struct PlanRefusal {
    enum class Kind {
        until_not_after_start,  // `option`: --until's text, `other`: --start's ("" if none)
        standard_input_repeated,
        several_to_standard_output,
        standard_input_with_others,
        output_is_a_file,            // `option`: -o's name, a file where a folder is needed
        output_not_a_folder,         // `option`: -o's name, neither a folder nor ending in "/"
        standard_input_into_folder,  // `option`: -o's folder
        standard_input_needs_output,
        same_output,      // `input` and `other` would both be written to `output`
        output_is_input,  // `output` is the file `input`
    };
    Kind kind;
    std::string option, other, input, output;
    std::string command = "decode";  // whose help the words name
};

#endif
