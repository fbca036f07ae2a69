// The names plghost derives from paths, and names as they are printed.
#include <string>

#include <gtest/gtest.h>

#include "file_names.h"
#include "file_paths.h"

namespace {

TEST(FileNames, OutputNamesFromInputs)
{
    const struct {
        const char *input, *base, *folder, *extension, *output;
    } cases[] = {
        {"music/a.flac", "a.flac", "music/", "flac", "a.wav"},
        {"a.flac", "a.flac", "", "flac", "a.wav"},
        {"/x/y/Take.FLAC", "Take.FLAC", "/x/y/", "flac", "Take.wav"},
        {"a.b.flac", "a.b.flac", "", "flac", "a.b.wav"},
        {"music/take", "take", "music/", "", "take.wav"},
        {"music.d/take", "take", "music.d/", "", "take.wav"},
        {".hidden", ".hidden", "", "", ".hidden.wav"},  // a leading dot starts no extension
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(base_name(c.input), c.base);
        EXPECT_EQ(folder_part(c.input), c.folder);
        EXPECT_EQ(lowercase_extension(c.input), c.extension);
        EXPECT_EQ(default_output_name(c.input, "wav"), c.output);
    }
}

// A byte that is not UTF-8 in a name is shown as the byte, \xHH, so that the
// name can be told from another and typed again; valid UTF-8 passes as it is.
TEST(FileNames, ShownEscapedAndByteForByte)
{
    const struct {
        const char *name;
        const char *shown;
    } cases[] = {
        {"a\x1b[31m\nb.flac", "a\\x1B[31m\\nb.flac"},      {"x\x7f", "x\\x7F"}, {"a\xff.flac", "a\\xFF.flac"},
        {"caf\xc3\xa9\xc3.flac", "caf\xc3\xa9\\xC3.flac"},  // a sequence cut short
        {"\xed\xa0\x80.flac", "\\xED\\xA0\\x80.flac"},      // a surrogate
        {"\xe2\x82\xac.flac", "\xe2\x82\xac.flac"},         // the euro sign
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_name(c.name), c.shown);
}

TEST(FileNames, StandardStreamsAndStandardInputNamedTwice)
{
    EXPECT_TRUE(is_standard_stream("-"));
    EXPECT_TRUE(is_standard_stream("/dev/stdout"));
    EXPECT_FALSE(is_standard_stream("./-"));
    EXPECT_FALSE(is_standard_stream(""));
}

}  // namespace
