/*
 * Turns the values that describe a refused plan, a failed output, an in-place replacement or a
 * finished file into the lines decode shows. Each function builds its string from its arguments
 * alone, prints nothing and keeps no state. Errno values become text through system_words. For a
 * FileOutcome, decode_failure_line and decode_exit_code both look at the input's failure before
 * the output's, so the line and the exit code speak of the same failure.
 */
#include "decode_words.h"

#include "exit_codes.h"
#include "failure_words.h"
#include "file_failure_words.h"
#include "file_names.h"
#include "file_paths.h"

namespace {

using Kind = OutputFailure::Kind;

// Only a bare "-" is standard input; "./-" is worded as a path.
std::string input_words(const std::string &input)
{
    return input == "-" ? std::string("(standard input)") : shown_name(input);
}

}  // namespace

std::string plan_refusal_line(const PlanRefusal &refusal)
{
    using Refusal = PlanRefusal::Kind;
    // Each case fills this in. A kind without a case would leave it empty, and the help hint would
    // stand alone.
    std::string line;
    switch (refusal.kind) {
    case Refusal::until_not_after_start:
        // An empty `other` means there is no --start text to quote, so the line falls back to "the
        // start".
        line = "--until " + shown_name(refusal.option) + " is not after " +
               (refusal.other.empty() ? std::string("the start") : "--start " + shown_name(refusal.other)) +
               ": nothing would be decoded";
        break;
    case Refusal::standard_input_repeated: line = standard_input_repeated_words(); break;
    case Refusal::several_to_standard_output:
        line = "several files cannot all go to standard output: -o names their folder";
        break;
    case Refusal::standard_input_with_others: line = "standard input can only be decoded on its own"; break;
    case Refusal::output_is_a_file:
        line = "-o/--output " + shown_name(refusal.option) +
               " is a file, and several inputs go into a folder: -o DIR/";
        break;
    case Refusal::output_not_a_folder:
        line = "-o/--output " + shown_name(refusal.option) +
               " is no folder, and several inputs go into one: name an existing folder, or " +
               shown_name(refusal.option) + "/ to create it";
        break;
    case Refusal::standard_input_into_folder:
        line = "-o/--output " + shown_name(refusal.option) +
               " is a folder, and standard input has no name to give the output in it: name the file (-o "
               "DIR/NAME.wav), or -o - for standard output";
        break;
    case Refusal::standard_input_needs_output:
        line = "reading standard input needs an output: -o OUT (or -o - for standard output)";
        break;
    case Refusal::same_output:
        line = shown_name(refusal.input) + " and " + shown_name(refusal.other) +
               " would both be written to " + shown_name(refusal.output);
        break;
    case Refusal::output_is_input:
        // Either side may be a standard stream, which has no path to show: the output is tested
        // here, the input by input_words.
        line = (is_standard_stream(refusal.output) ? std::string("standard output")
                                                   : shown_name(refusal.output)) +
               ": is the input file " + input_words(refusal.input);
        break;
    }
    // The hint takes the command from the refusal, so that a refusal of test's plan points to
    // test's help.
    return line + " (plghost " + refusal.command + " --help)";
}

std::string output_failure_line(const OutputFailure &failure)
{
    // Starts every line but that of size_mismatch, which begins with the input's name.
    const std::string output = shown_name(failure.output) + ": ";
    switch (failure.kind) {
    case Kind::exists: return output + "already exists (-y or --overwrite replaces it)";
    case Kind::is_folder: return output + "is a folder";
    // The file made is the temporary one in the output's folder: a folder
    // that refuses it is named, even when the output could be written in
    // place.
    case Kind::cannot_replace:
        return output +
               "cannot replace it: the file that replaces it when whole cannot be created in the folder " +
               shown_name(failure.folder) + ": " + system_words(failure.error);
    case Kind::cannot_create_in:
        return output + "cannot create a file in the folder " + shown_name(failure.folder) + ": " +
               system_words(failure.error);
    case Kind::cannot_create: return output + "cannot create: " + system_words(failure.error);
    case Kind::cannot_write: return output + "cannot write: " + system_words(failure.error);
    // Only the staged copy failed, so unlike copy_failed this line does not call the output
    // damaged.
    case Kind::cannot_write_first:
        return output + "cannot write its new copy in the temporary folder " + shown_name(failure.folder) +
               ", where it is made whole before it is copied over the old file: " +
               system_words(failure.error);
    // The old content is already partly overwritten, so the line has to name the kept copy: that
    // is where the whole result is.
    case Kind::copy_failed:
        return output + "the copy over it in place stopped part way: " + system_words(failure.error) + "; " +
               shown_name(failure.output) + " is damaged, and its whole new copy is kept as " +
               shown_name(failure.kept);
    // The count in the input's header is what proved wrong, so the input is named first. With
    // `held` 900 and `declared` 1000 it reads "the stream holds 900 samples, not the 1000 its
    // header declares".
    case Kind::size_mismatch:
        return shown_name(failure.input) + ": the stream holds " + std::to_string(failure.held) +
               " samples, not the " + std::to_string(failure.declared) +
               " its header declares, so the WAV header on " + shown_name(failure.output) + " is wrong";
    }
    // Every kind returns above; this only gives the function a value for one outside the enum.
    return output;
}

std::string in_place_replacement_line(const InPlaceReplacement &replacement)
{
    // A rename would give this name a new file and leave the other hard links on the old one. With
    // `links` 3 the reason reads "it has 3 links, which a new file would part".
    const std::string why =
        replacement.reason == InPlaceReplacement::Reason::links
            ? "it has " + std::to_string(replacement.links) + " links, which a new file would part"
            : "its folder " + shown_name(replacement.folder) + " does not let a new file replace it";
    return shown_name(replacement.output) + ": replaced in place, since " + why + ": made whole in " +
           shown_name(replacement.staging_folder) + " first, then copied over it";
}

// Returns an empty string when neither failure is set, that is for a file that succeeded.
std::string decode_failure_line(const FileOutcome &outcome)
{
    if (outcome.input)
        return file_failure_line(*outcome.input);
    return outcome.output ? output_failure_line(*outcome.output) : std::string();
}

// Keep the order of these tests the same as in decode_failure_line. An input's failure chooses its
// own code, while an output's is a file error whatever its kind.
int decode_exit_code(const FileOutcome &outcome)
{
    if (outcome.input)
        return file_failure_exit_code(*outcome.input);
    return outcome.output ? kExitFileError : kExitSuccess;
}

std::string decoded_line(const std::string &input, const std::string &output)
{
    return shown_name(input) + " -> " + shown_name(output);
}

std::string files_failed_words(size_t failed, size_t files)
{
    return std::to_string(failed) + " of " + std::to_string(files) + " files failed";
}

// The folder's name is not in the words, so a caller that wants it shown adds it.
std::string folder_not_created_words(int error)
{
    return "cannot create the folder: " + system_words(error);
}
