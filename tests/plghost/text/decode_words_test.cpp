// decode's own lines from values: the plan's refusals, the output's
// failures, the batch's lines, and the failure line and exit code of an
// outcome.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "decode_words.h"
#include "exit_codes.h"
#include "failure_words.h"

namespace {

// The tests build PlanRefusal, OutputFailure, InPlaceReplacement and FileOutcome values by hand
// and compare the lines and exit codes made from them with full expected text, so no file is
// decoded or written. The helpers refusal and output_failure fill the structs, and tables of cases
// run through one loop per test. Each output failure is worded twice, directly and inside a
// FileOutcome, and both must give the same line. Text that depends on the system's error messages
// is taken from system_words at run time.
PlanRefusal refusal(PlanRefusal::Kind kind, const char *option = "", const char *other = "",
                    const char *input = "", const char *output = "")
{
    // Inside the body this local hides the function of the same name. The command is left at its
    // default, and the expected lines below show that this names decode's help.
    PlanRefusal refusal;
    refusal.kind = kind;
    refusal.option = option;
    refusal.other = other;
    refusal.input = input;
    refusal.output = output;
    return refusal;
}

TEST(DecodeWords, PlanRefusals)
{
    using Kind = PlanRefusal::Kind;
    // What option and other hold depends on the kind. For until_not_after_start they are the
    // --until and --start texts, and an empty other turns "--start 2" into "the start". For the
    // output kinds, option is the path given to -o. For same_output, input is the first file and
    // other the second, so "b/x.flac", "a/x.flac" reads as a/x.flac and b/x.flac.
    const struct {
        PlanRefusal refusal;
        const char *line;
    } cases[] = {
        {refusal(Kind::until_not_after_start, "1.5", "2"),
         "--until 1.5 is not after --start 2: nothing would be decoded (plghost decode --help)"},
        {refusal(Kind::until_not_after_start, "0:00.000"),
         "--until 0:00.000 is not after the start: nothing would be decoded (plghost decode --help)"},
        {refusal(Kind::standard_input_repeated),
         "standard input (-) is named more than once: it can be read only once (plghost decode --help)"},
        {[] {
             // The helper has no parameter for the command, so the lambda changes it afterwards.
             // Only the help named at the end of the line may differ from the case above: plghost
             // test --help in place of plghost decode --help.
             PlanRefusal of_test = refusal(Kind::standard_input_repeated);
             of_test.command = "test";
             return of_test;
         }(),
         "standard input (-) is named more than once: it can be read only once (plghost test --help)"},
        {refusal(Kind::several_to_standard_output),
         "several files cannot all go to standard output: -o names their folder (plghost decode --help)"},
        {refusal(Kind::standard_input_with_others),
         "standard input can only be decoded on its own (plghost decode --help)"},
        {refusal(Kind::output_is_a_file, "in.flac"),
         "-o/--output in.flac is a file, and several inputs go into a folder: -o DIR/ (plghost decode "
         "--help)"},
        {refusal(Kind::output_not_a_folder, "out\n.wav"),
         "-o/--output out\\n.wav is no folder, and several inputs go into one: name an existing folder, or "
         "out\\n.wav/ to create it (plghost decode --help)"},
        {refusal(Kind::standard_input_into_folder, "wav/"),
         "-o/--output wav/ is a folder, and standard input has no name to give the output in it: name the "
         "file (-o DIR/NAME.wav), or -o - for standard output (plghost decode --help)"},
        {refusal(Kind::standard_input_needs_output),
         "reading standard input needs an output: -o OUT (or -o - for standard output) (plghost decode "
         "--help)"},
        {refusal(Kind::same_output, "", "b/x.flac", "a/x.flac", "out/x.wav"),
         "a/x.flac and b/x.flac would both be written to out/x.wav (plghost decode --help)"},
        // A usage error too, refused before any file is read.
        {refusal(Kind::output_is_input, "", "", "a.flac", "a.flac"),
         "a.flac: is the input file a.flac (plghost decode --help)"},
        {refusal(Kind::output_is_input, "", "", "-", "-"),
         "standard output: is the input file (standard input) (plghost decode --help)"},
        {refusal(Kind::output_is_input, "", "", "a\n.flac", "/dev/stdout"),
         "standard output: is the input file a\\n.flac (plghost decode --help)"},
        // Names and times as given are shown escaped.
        {refusal(Kind::until_not_after_start, "1\x1b", "2\x1b"),
         "--until 1\\x1B is not after --start 2\\x1B: nothing would be decoded (plghost decode --help)"},
    };
    // A mismatch prints both lines, and their text is enough to tell which case failed.
    for (const auto &c : cases)
        EXPECT_EQ(plan_refusal_line(c.refusal), c.line);
}

// Fills all the fields whatever the kind, so a line that used a field it should not would show it.
// The kept path, for example, may appear in the copy_failed line alone, and the counts in the
// size_mismatch line alone.
OutputFailure output_failure(OutputFailure::Kind kind, int error = 0)
{
    OutputFailure failure;
    failure.kind = kind;
    // The DEL byte must be shown as \x7F. A hex escape in a literal takes in every hex digit after
    // it, so the character that follows has to be something else, as the dot is here.
    failure.input = "in\x7f.flac";
    failure.output = "out/a.wav";
    failure.folder = "out";
    failure.error = error;
    // These are the samples found and the samples the header promised. They differ so that
    // swapping them would change the line, which reads "holds 1000 samples, not the 4410".
    failure.held = 1000;
    failure.declared = 4410;
    failure.kept = "/tmp/a.wav.part-x1y2z3";
    return failure;
}

TEST(DecodeWords, OutputFailures)
{
    using Kind = OutputFailure::Kind;
    // The wording for an errno value comes from the C library and can vary between systems, so the
    // expected lines are put together from the same function instead of being spelled out.
    const std::string no_space = system_words(ENOSPC), denied = system_words(EACCES);
    const struct {
        OutputFailure failure;
        // This is a std::string, unlike the const char * of the refusals' table, because some
        // lines are joined at run time and a pointer into the temporary result would dangle.
        std::string line;
    } cases[] = {
        {output_failure(Kind::exists), "out/a.wav: already exists (-y or --overwrite replaces it)"},
        {output_failure(Kind::is_folder), "out/a.wav: is a folder"},
        {output_failure(Kind::cannot_replace, EACCES),
         "out/a.wav: cannot replace it: the file that replaces it when whole cannot be created in the "
         "folder out: " +
             denied},
        {output_failure(Kind::cannot_create_in, EACCES),
         "out/a.wav: cannot create a file in the folder out: " + denied},
        {output_failure(Kind::cannot_create, EACCES), "out/a.wav: cannot create: " + denied},
        {output_failure(Kind::cannot_write, ENOSPC), "out/a.wav: cannot write: " + no_space},
        {output_failure(Kind::cannot_write_first, ENOSPC),
         "out/a.wav: cannot write its new copy in the temporary folder out, where it is made whole before it "
         "is copied over the old file: " +
             no_space},
        {output_failure(Kind::copy_failed, ENOSPC),
         "out/a.wav: the copy over it in place stopped part way: " + no_space +
             "; out/a.wav is damaged, and its whole new copy is kept as /tmp/a.wav.part-x1y2z3"},
        {output_failure(Kind::size_mismatch),
         "in\\x7F.flac: the stream holds 1000 samples, not the 4410 its header declares, so the WAV header "
         "on out/a.wav is wrong"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(output_failure_line(c.failure), c.line);
        // The outcome's input stays unset, since an input failure would be worded in place of the
        // output's. With the output failure alone, the line must match the direct one exactly.
        FileOutcome outcome;
        outcome.output = c.failure;
        EXPECT_EQ(decode_failure_line(outcome), c.line);
        EXPECT_EQ(decode_exit_code(outcome), kExitFileError);
    }
    // With no capital found, find_first_of returns npos. The check covers the text for ENOSPC
    // only, and only the letters A to Z.
    EXPECT_EQ(no_space.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
        << "the cause follows a colon in lower case: " << no_space;
}

// The note of an output replaced in place says why a rename could not
// serve and where the whole file was made first.
TEST(DecodeWords, InPlaceReplacementNotes)
{
    // The reason is not set here, and the expected line shows that the default one is the number
    // of links.
    InPlaceReplacement links;
    links.output = "out/a\n.wav";
    links.links = 3;
    links.staging_folder = "/var/tmp";
    // The copy is taken after the fields are filled, so it shares the output and the staging
    // folder. It also keeps links at 3, which the line for the folder reason must leave out.
    InPlaceReplacement folder = links;
    folder.reason = InPlaceReplacement::Reason::folder;
    folder.folder = "out";
    EXPECT_EQ(
        in_place_replacement_line(links),
        "out/a\\n.wav: replaced in place, since it has 3 links, which a new file would part: made whole in "
        "/var/tmp first, then copied over it");
    EXPECT_EQ(
        in_place_replacement_line(folder),
        "out/a\\n.wav: replaced in place, since its folder out does not let a new file replace it: made "
        "whole in /var/tmp first, then copied over it");
}

// An input's failure comes first, in file_failure_words' words; success has
// no line and exit 0.
TEST(DecodeWords, OutcomeLineAndExitCode)
{
    // With neither an input nor an output failure set, an outcome is a success.
    FileOutcome outcome;
    EXPECT_EQ(decode_failure_line(outcome), "");
    EXPECT_EQ(decode_exit_code(outcome), kExitSuccess);
    FileFailure failure;
    failure.kind = FileFailure::Kind::no_audio;
    failure.input = "a.flac";
    outcome.input = failure;
    // Both failures are set from here on. The line below holds the input's words alone, so the
    // output's are dropped and not appended.
    outcome.output = output_failure(OutputFailure::Kind::cannot_write, ENOSPC);
    EXPECT_EQ(decode_failure_line(outcome), "a.flac: no audio decoded");
    EXPECT_EQ(decode_exit_code(outcome), kExitFileError);
    // The output failure is still set, and by itself it would give kExitFileError. The kExitUsage
    // expected below shows that the input's failure decides the exit code too.
    outcome.input->kind = FileFailure::Kind::not_opened;
    outcome.input->status.kind = host_session::ErrorKind::unknown_format;
    outcome.input->status.format = "bogus";
    EXPECT_EQ(decode_exit_code(outcome), kExitUsage) << "an unknown -f name is a usage error";
}

TEST(DecodeWords, BatchLines)
{
    EXPECT_EQ(decoded_line("album/01.flac", "wav/01.wav"), "album/01.flac -> wav/01.wav");
    // Both names are escaped, so a newline in either one cannot break the report of one file into
    // several lines.
    EXPECT_EQ(decoded_line("a\x1b[31m\nb.flac", "out/a\x1b[31m\nb.wav"),
              "a\\x1B[31m\\nb.flac -> out/a\\x1B[31m\\nb.wav");
    // The failed count comes first and the number of files second.
    EXPECT_EQ(files_failed_words(1, 5), "1 of 5 files failed");
    EXPECT_EQ(files_failed_words(12, 300), "12 of 300 files failed");
    EXPECT_EQ(folder_not_created_words(EACCES), "cannot create the folder: " + system_words(EACCES));
}

}  // namespace
