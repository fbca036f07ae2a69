// Vorbis comments into the format context: which entry wins, how values are
// cut to their fields, and how DATE and TRACKNUMBER become numbers.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include "case_name.h"
#include "decoder_over_memory.h"
#include "flac_decore.h"
#include "flac_fixture.h"

namespace {

// A VORBIS_COMMENT block of raw entries (embedded NULs allowed).
class CommentBlock {
public:
    // Builds each entry byte for byte from its string, so a test can pass what a tag writer would
    // refuse: no '=', or a NUL inside the value. An empty list leaves a block with no comments.
    explicit CommentBlock(const std::vector<std::string> &entries)
    {
        // Filled by hand: libFLAC's setters refuse entries without '='.
        EXPECT_TRUE(FLAC__metadata_object_vorbiscomment_resize_comments(
            block_.get(), static_cast<uint32_t>(entries.size())));
        for (size_t i = 0; i < entries.size(); ++i) {
            // A reference into the block's own array, so the new length and pointer land in the
            // block itself.
            FLAC__StreamMetadata_VorbisComment_Entry &entry = block_->data.vorbis_comment.comments[i];
            free(entry.entry);  // resizing gave each entry an empty string
            // The length leaves out the terminator added below. For the entry "TITLE=ab\0cd" it is
            // 11, while 12 bytes are allocated, so the bytes after the NUL still count as part of
            // the entry.
            entry.length = static_cast<FLAC__uint32>(entries[i].size());
            // From malloc, because the block takes ownership and libFLAC releases entries with
            // free when the block is deleted. The extra byte holds the terminator and keeps the
            // size above zero for an empty entry.
            entry.entry = static_cast<FLAC__byte *>(malloc(entries[i].size() + 1));
            memcpy(entry.entry, entries[i].data(), entries[i].size());
            entry.entry[entries[i].size()] = 0;
        }
    }
    // The block stays owned by this object, so the pointer is good only as long as the
    // CommentBlock lives.
    const FLAC__StreamMetadata *get() const { return block_.get(); }

private:
    // A libFLAC object has to go back through its own delete function, which also frees the
    // entries filled in by hand; a plain delete would not.
    struct Deleter {
        void operator()(FLAC__StreamMetadata *block) const { FLAC__metadata_object_delete(block); }
    };
    // Initialised before the constructor body runs, which resizes and fills it.
    std::unique_ptr<FLAC__StreamMetadata, Deleter> block_{
        FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)};
};

// What the context held before the block, so that untouched fields show.
struct Fields {
    // These defaults serve twice: context_with() writes them into the context, and each expected
    // result starts from them. A case therefore names just the fields it changes, and a stray
    // write to another field fails the comparison.
    std::string title = "old title", author = "old author", album = "old album", comment = "old comment",
                genre = "old genre";
    // Neither number can come from a failed parse: an empty DATE gives 0, so -7 still there means
    // that the year was not written.
    int year = -7, track = -9;
};

// The strings are copied without a length check, so each must fit its array with its terminator;
// the short defaults do.
std::unique_ptr<AVFormatContext> context_with(const Fields &fields)
{
    auto context = std::make_unique<AVFormatContext>();
    memset(context.get(), 0, sizeof(AVFormatContext));
    strcpy(context->title, fields.title.c_str());
    strcpy(context->author, fields.author.c_str());
    strcpy(context->album, fields.album.c_str());
    strcpy(context->comment, fields.comment.c_str());
    strcpy(context->genre, fields.genre.c_str());
    context->year = fields.year;
    context->track = fields.track;
    return context;
}

// Reads each array as a C string, so the comparison stops at the first NUL and bytes behind it go
// unseen.
Fields fields_of(const AVFormatContext &context)
{
    Fields fields;
    fields.title = context.title;
    fields.author = context.author;
    fields.album = context.album;
    fields.comment = context.comment;
    fields.genre = context.genre;
    fields.year = context.year;
    fields.track = context.track;
    return fields;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs, each labelled with
// the case.
void expect_fields(const Fields &actual, const Fields &expected, const std::string &what)
{
    EXPECT_EQ(actual.title, expected.title) << what;
    EXPECT_EQ(actual.author, expected.author) << what;
    EXPECT_EQ(actual.album, expected.album) << what;
    EXPECT_EQ(actual.comment, expected.comment) << what;
    EXPECT_EQ(actual.genre, expected.genre) << what;
    EXPECT_EQ(actual.year, expected.year) << what;
    EXPECT_EQ(actual.track, expected.track) << what;
}

struct TagCase {
    const char *what;
    std::vector<std::string> entries;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    // It is called when the test runs, not when the table is built.
    Fields (*expected)();
};

Fields unchanged()
{
    return Fields();
}

const std::string kLong511(511, 't');
// The 512th byte differs from the rest, so a cut one byte too late would show as a trailing 'v'.
const std::string kLong512 = std::string(511, 'u') + "v";
const std::string kLong100000(100000, 'w');
// "é" (C3 A9) at bytes 510 and 511: it does not fit whole in 511 bytes.
const std::string kUtf8Across = std::string(510, 'a') + "\xC3\xA9" + "z";
// "€" (E2 82 AC) at bytes 509 to 511.
const std::string kUtf8Three = std::string(509, 'b') + "\xE2\x82\xAC";
// A 4-byte character ending exactly at byte 511 fits.
const std::string kUtf8Fits = std::string(507, 'c') + "\xF0\x9F\x8E\xB5";

// clang-format off
const TagCase kTagCases[] = {
    {"lower-case name", {"title=Song"}, [] { Fields f; f.title = "Song"; return f; }},
    {"mixed-case name", {"ArTiSt=Someone"}, [] { Fields f; f.author = "Someone"; return f; }},
    {"first of two ARTIST entries", {"ARTIST=First", "ARTIST=Second"}, [] { Fields f; f.author = "First"; return f; }},
    {"value after the first '='", {"COMMENT=a=b"}, [] { Fields f; f.comment = "a=b"; return f; }},
    {"empty title", {"TITLE="}, [] { Fields f; f.title = ""; return f; }},
    {"all seven", {"TITLE=T", "ARTIST=A", "ALBUM=B", "COMMENT=C", "DATE=1999", "TRACKNUMBER=7", "GENRE=G"},
     [] { Fields f; f.title = "T"; f.author = "A"; f.album = "B"; f.comment = "C"; f.year = 1999; f.track = 7; f.genre = "G"; return f; }},
    {"no DATE", {"TRACKNUMBER=3"}, [] { Fields f; f.track = 3; return f; }},
    {"empty DATE", {"DATE="}, [] { Fields f; f.year = 0; return f; }},
    {"full date", {"DATE=2004-05-17"}, [] { Fields f; f.year = 2004; return f; }},
    {"track x", {"TRACKNUMBER=x"}, [] { Fields f; f.track = 0; return f; }},
    {"track of total", {"TRACKNUMBER=3/12"}, [] { Fields f; f.track = 3; return f; }},
    {"spaces and sign", {"DATE=  -42", "TRACKNUMBER=+8"}, [] { Fields f; f.year = -42; f.track = 8; return f; }},
    {"beyond 2^31", {"DATE=2147483648", "TRACKNUMBER=99999999999999999999"},
     [] { Fields f; f.year = INT_MAX; f.track = INT_MAX; return f; }},
    {"below -2^31", {"DATE=-2147483649"}, [] { Fields f; f.year = INT_MIN; return f; }},
    {"number longer than the scratch buffer", {"DATE=" + std::string(300, '9')}, [] { Fields f; f.year = INT_MAX; return f; }},
    {"none of the seven", {"PERFORMER=x", "TITLEX=y", "ARTIS=z", "YEAR=1999"}, unchanged},
    {"entry without '='", {"TITLE"}, unchanged},
    {"embedded NUL ends the value", {std::string("TITLE=ab\0cd", 11)}, [] { Fields f; f.title = "ab"; return f; }},
    {"511 bytes fit", {"TITLE=" + kLong511}, [] { Fields f; f.title = kLong511; return f; }},
    {"512 bytes are cut to 511", {"ALBUM=" + kLong512}, [] { Fields f; f.album = kLong512.substr(0, 511); return f; }},
    {"100,000 bytes", {"COMMENT=" + kLong100000}, [] { Fields f; f.comment = kLong100000.substr(0, 511); return f; }},
    {"two-byte character across the limit", {"TITLE=" + kUtf8Across}, [] { Fields f; f.title = std::string(510, 'a'); return f; }},
    {"three-byte character across the limit", {"ARTIST=" + kUtf8Three}, [] { Fields f; f.author = std::string(509, 'b'); return f; }},
    {"four-byte character up to the limit", {"TITLE=" + kUtf8Fits}, [] { Fields f; f.title = kUtf8Fits; return f; }},
    {"genre keeps 31 bytes", {"GENRE=" + std::string(40, 'g')}, [] { Fields f; f.genre = std::string(31, 'g'); return f; }},
    {"genre cut before a character", {"GENRE=" + std::string(30, 'g') + "\xC3\xA9"}, [] { Fields f; f.genre = std::string(30, 'g'); return f; }},
};
// clang-format on

using test_fixtures::operator<<;

class DecoreTags : public testing::TestWithParam<TagCase> {};

TEST_P(DecoreTags, FillTheFormatContext)
{
    const TagCase &c = GetParam();
    const CommentBlock block(c.entries);
    auto context = context_with(Fields());
    flac_decore decoder;
    // The decoder holds a raw pointer. The context is declared before it and so is destroyed after
    // it.
    decoder.m_format_ctx = context.get();
    // Called directly, so these cases need neither a byte source nor an opened stream.
    decoder.metadata_callback(block.get());
    expect_fields(fields_of(*context), c.expected(), c.what);
    EXPECT_EQ(context->copyright[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Comments, DecoreTags, testing::ValuesIn(kTagCases), test_fixtures::CaseName());

TEST(DecoreTagBlocks, ASecondBlockOverwritesOnlyItsFields)
{
    const CommentBlock first({"TITLE=One", "ARTIST=Band", "DATE=1999", "TRACKNUMBER=4"});
    const CommentBlock second({"TITLE=Two", "DATE=2001"});
    auto context = context_with(Fields());
    flac_decore decoder;
    decoder.m_format_ctx = context.get();
    decoder.metadata_callback(first.get());
    decoder.metadata_callback(second.get());
    // Within one block the first entry wins, but between blocks the later one does: the title
    // becomes "Two" and the year 2001. Artist and track keep the first block's values, and album,
    // comment and genre keep the old ones.
    Fields expected;
    expected.title = "Two";
    expected.author = "Band";
    expected.year = 2001;
    expected.track = 4;
    expect_fields(fields_of(*context), expected, "two blocks");
}

TEST(DecoreTagBlocks, WithoutAFormatContextTheBlockIsIgnored)
{
    const CommentBlock block({"TITLE=x", "DATE=1"});
    flac_decore decoder;
    decoder.metadata_callback(block.get());
    EXPECT_EQ(decoder.m_format_ctx, nullptr);
}

TEST(DecoreTagBlocks, GetTagHonoursTheCapacity)
{
    const CommentBlock block({"TITLE=abcdef", "DATE=1999"});
    flac_decore decoder;
    char dest[8];
    memset(dest, '#', sizeof dest);
    // The capacity counts the terminator: 4 leaves room for "abc" and a NUL in dest[3], and
    // dest[4] must keep its filler.
    EXPECT_TRUE(decoder.get_flac_metadata_tag(block.get(), "title", dest, 4));
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(dest[4], '#');
    // Filled afresh, so that a missing tag can be seen to leave the destination alone, without
    // even writing an empty string.
    memset(dest, '#', sizeof dest);
    EXPECT_FALSE(decoder.get_flac_metadata_tag(block.get(), "ALBUM", dest));
    EXPECT_EQ(dest[0], '#');
    EXPECT_TRUE(decoder.get_flac_metadata_tag(block.get(), "TITLE", dest));
    EXPECT_STREQ(dest, "abcdef");
}

TEST(DecoreTagBlocks, OpenCopiesTheTagsOfTheFile)
{
    test_fixtures::FixtureParams params;
    params.samples = 2000;
    params.tags = {"TITLE=Fixture",   "artist=Encoder", "ALBUM=Tests",        "DATE=2021-01-02",
                   "TRACKNUMBER=5/9", "GENRE=Noise",    "COMMENT=" + kLong512};
    test_fixtures::DecoderOverMemory over(test_fixtures::make_flac(params));
    flac_decore &decoder = over.decoder;
    auto context = context_with(Fields());
    // Has to be set before open(), which reads the metadata and copies the tags as it goes.
    decoder.m_format_ctx = context.get();
    ASSERT_EQ(decoder.open(), 1);
    Fields expected;
    expected.title = "Fixture";
    expected.author = "Encoder";
    expected.album = "Tests";
    // The 512-byte comment loses its last byte, as in the direct cases; the date and "5/9"
    // likewise give just their leading numbers, 2021 and 5.
    expected.comment = kLong512.substr(0, 511);
    expected.year = 2021;
    expected.track = 5;
    expected.genre = "Noise";
    expect_fields(fields_of(*context), expected, "opened fixture");
}

}  // namespace
