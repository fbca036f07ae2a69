// The mistake an unknown -f is: every registered format listed, and the
// one its name means picked out (its words: usage_words_test).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usage_errors.h"

namespace {

std::vector<host_session::FormatEntry> formats(const std::vector<std::string> &names)
{
    std::vector<host_session::FormatEntry> entries;
    for (const std::string &name : names)
        entries.push_back({name, name + " format"});
    return entries;
}

TEST(UnknownInputFormat, NamesTheFormatThatReadsWhatWasMeant)
{
    const struct {
        const char *given;
        std::vector<std::string> registered;
        const char *meant;  // "": none
    } cases[] = {
        {"flac", {"flac_decore"}, "flac_decore"},
        {"FLAC", {"flac_decore"}, "flac_decore"},
        {"mp4", {"flac_decore", "mov,mp4,m4a"}, "mov,mp4,m4a"},
        {"m4a", {"mov,mp4,m4a_x"}, "mov,mp4,m4a_x"},
        {"flac", {"wav", "flac_decore", "flac_other"}, "flac_decore"},  // the first registered
        // A plug-in's own part of the name, or a part of a word, is no format.
        {"decore", {"flac_decore"}, ""},
        {"fla", {"flac_decore"}, ""},
        {"flac_", {"flac_decore"}, ""},
        {"bogus", {"flac_decore"}, ""},
        {"", {"flac_decore"}, ""},
        {"flac", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("'") + c.given + "'");
        const UsageMistake mistake = unknown_input_format(c.given, formats(c.registered));
        EXPECT_EQ(mistake.kind, UsageMistake::Kind::unknown_input_format);
        EXPECT_EQ(mistake.value, c.given);
        EXPECT_EQ(mistake.other, c.meant);
        EXPECT_EQ(mistake.choices, c.registered);
    }
}

}  // namespace
