// Metadata blocks libFLAC refuses or reads only in part: the header reader
// finds which block is at fault and why, decode, test and info fail the file
// in the same words naming that block (STREAMINFO only when it is at fault),
// info warns of every block or comment it cannot show and still shows the
// stream, a comment without "=" is shown as it is, and the walk over the
// blocks stays inside any bytes however they lie.
#include <stdint.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "failure_words.h"
#include "ffmpeg_api.h"
#include "file_failure_words.h"
#include "file_pipeline.h"
#include "flac_blocks.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "flac_header.h"
#include "plghost_run.h"
#include "plugin_loader.h"
#include "safe_text.h"

namespace {

using nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

// A block as the test finds it, walking the headers itself.
struct Block {
    size_t header;  // offset of its 4-byte header
    unsigned type;
    uint32_t length;
};

std::vector<Block> blocks_of(const Bytes &flac)
{
    std::vector<Block> blocks;
    size_t at = 4;  // after "fLaC"
    for (bool last = false; !last;) {
        const uint32_t length = static_cast<uint32_t>(flac.at(at + 1)) << 16 |
                                static_cast<uint32_t>(flac.at(at + 2)) << 8 | flac.at(at + 3);
        blocks.push_back({at, flac[at] & 0x7Fu, length});
        last = (flac[at] & 0x80) != 0;
        at += 4 + length;
    }
    return blocks;
}

size_t index_of(const Bytes &flac, unsigned type)
{
    const std::vector<Block> blocks = blocks_of(flac);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].type == type)
            return i;
    }
    ADD_FAILURE() << "no block of type " << type;
    return 0;
}

void put_le32(Bytes &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void put_be32(Bytes &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// `flac` with the body of block `index` replaced by `body` (its type and
// last-block flag kept).
Bytes with_body(const Bytes &flac, size_t index, const Bytes &body)
{
    const Block block = blocks_of(flac).at(index);
    Bytes out(flac.begin(), flac.begin() + static_cast<long>(block.header + 1));
    out.push_back(static_cast<uint8_t>(body.size() >> 16));
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.push_back(static_cast<uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), flac.begin() + static_cast<long>(block.header + 4 + block.length), flac.end());
    return out;
}

// `flac` with `blocks` (whole, headers included) inserted after STREAMINFO.
Bytes with_blocks_after_streaminfo(const Bytes &flac, const Bytes &blocks)
{
    Bytes out(flac);
    out.insert(out.begin() + 4 + 4 + 34, blocks.begin(), blocks.end());
    return out;
}

// A VORBIS_COMMENT body: a vendor string, a declared count and the entries
// as given, each with its length, or with `lengths[i]` when that is not 0.
Bytes comment_body(uint32_t declared, const std::vector<std::string> &entries,
                   const std::vector<uint32_t> &lengths = {})
{
    Bytes body;
    put_le32(body, 4);
    body.insert(body.end(), {'t', 'e', 's', 't'});
    put_le32(body, declared);
    for (size_t i = 0; i < entries.size(); ++i) {
        put_le32(body, i < lengths.size() && lengths[i] != 0 ? lengths[i]
                                                             : static_cast<uint32_t>(entries[i].size()));
        body.insert(body.end(), entries[i].begin(), entries[i].end());
    }
    return body;
}

// A PICTURE body holding `held` bytes of data but declaring `declared`.
Bytes picture_body(uint32_t declared, uint32_t held)
{
    Bytes body;
    put_be32(body, 3);
    const std::string mime = "image/png";
    put_be32(body, static_cast<uint32_t>(mime.size()));
    body.insert(body.end(), mime.begin(), mime.end());
    put_be32(body, 0);  // no description
    for (int field = 0; field < 4; ++field)
        put_be32(body, 1);  // width, height, depth, colours
    put_be32(body, declared);
    body.resize(body.size() + held, 0xAB);
    return body;
}

test_fixtures::FixtureParams tagged_params()
{
    test_fixtures::FixtureParams params = test_fixtures::params_of(2, 16, 44100, 4096, 20000);
    params.tags = {"TITLE=Good", "ARTIST=Someone"};
    test_fixtures::FixturePicture picture;
    picture.data.assign(300, 0x5A);
    params.pictures = {picture};
    return params;
}

Bytes tagged_stream()
{
    static const Bytes stream = test_fixtures::make_flac(tagged_params());
    return stream;
}

FlacHeader header_of(const Bytes &bytes)
{
    FlacHeaderReader reader;
    reader.take(0, bytes.data(), bytes.size());
    return reader.header();
}

std::string block_name(const Bytes &flac, size_t index, const char *type)
{
    return "block #" + std::to_string(index) + " (" + type + ", " +
           std::to_string(blocks_of(flac).at(index).length) + " bytes)";
}

// ---------------------------------------------------------------------------
// The words of a file that does not open: the block at fault, by every command.

struct RefusedCase {
    const char *name;
    Bytes (*make)();
    const char *verdict;  // what the words say of the file first
    // The reason after "cannot read the FLAC header: ", from the stream made.
    std::string (*words)(const Bytes &flac);
};
using test_fixtures::operator<<;

Bytes comment_count_all_ones()
{
    const Bytes flac = tagged_stream();
    return with_body(flac, index_of(flac, 4), comment_body(0xFFFFFFFFu, {"A=1"}));
}

Bytes zero_length_applications()
{
    Bytes blocks;
    for (int i = 0; i < 10000; ++i)
        blocks.insert(blocks.end(), {2, 0, 0, 0});
    return with_blocks_after_streaminfo(tagged_stream(), blocks);
}

// One bit flipped in a VORBIS_COMMENT: the vendor string's length gains 2^31.
Bytes vendor_length_flipped()
{
    Bytes flac = tagged_stream();
    flac[blocks_of(flac).at(index_of(flac, 4)).header + 4 + 3] ^= 0x80;
    return flac;
}

// STREAMINFO's header and body cut to 20 bytes: libFLAC reads its 34 into
// the next block.
Bytes streaminfo_short()
{
    Bytes flac = tagged_stream();
    flac.erase(flac.begin() + 8 + 20, flac.begin() + 8 + 34);
    flac[7] = 20;
    return flac;
}

Bytes streaminfo_missing()
{
    return test_fixtures::streaminfo_as_padding(tagged_stream());
}

// A whole stream too small for the probe (1,024 bytes at most): it is
// offered to the header readers, and the one that refuses it is told.
Bytes small_comment_count_all_ones()
{
    test_fixtures::FixtureParams params = test_fixtures::params_of(1, 8, 8000, 64, 64);
    params.tags = {"A=1"};
    const Bytes flac = test_fixtures::make_flac(params);
    EXPECT_LE(flac.size(), 1024u);
    return with_body(flac, index_of(flac, 4), comment_body(0xFFFFFFFFu, {"A=1"}));
}

const RefusedCase kRefusedCases[] = {
    {"CommentCountAllOnes", comment_count_all_ones, "cannot read the FLAC header",
     [](const Bytes &flac) {
         return block_name(flac, index_of(flac, 4), "VORBIS_COMMENT") +
                " declares 4294967295 comments and holds 1";
     }},
    {"TenThousandEmptyApplicationBlocks", zero_length_applications, "cannot read the FLAC header",
     [](const Bytes &flac) {
         return block_name(flac, 1, "APPLICATION") + " is too short for its application ID (4 bytes)";
     }},
    {"VendorLengthBitFlipped", vendor_length_flipped, "cannot read the FLAC header",
     [](const Bytes &flac) {
         const size_t index = index_of(flac, 4);
         const size_t at = blocks_of(flac)[index].header + 4;
         const uint32_t vendor = static_cast<uint32_t>(flac[at]) | static_cast<uint32_t>(flac[at + 1]) << 8 |
                                 static_cast<uint32_t>(flac[at + 2]) << 16 |
                                 static_cast<uint32_t>(flac[at + 3]) << 24;
         return block_name(flac, index, "VORBIS_COMMENT") + ": its vendor string declares " +
                std::to_string(vendor) + " bytes, past the block's end";
     }},
    {"StreamInfoShort", streaminfo_short, "cannot read the FLAC header",
     [](const Bytes &) {
         return std::string("block #0 (STREAMINFO, 20 bytes) is shorter than the 34 bytes of STREAMINFO");
     }},
    {"SmallStreamCommentCountAllOnes", small_comment_count_all_ones, "not recognised as FLAC",
     [](const Bytes &flac) {
         return block_name(flac, index_of(flac, 4), "VORBIS_COMMENT") +
                " declares 4294967295 comments and holds 1";
     }},
    {"StreamInfoMissing", streaminfo_missing, "cannot read the FLAC header",
     [](const Bytes &) { return std::string("the STREAMINFO block is damaged or missing"); }},
};

class MetadataRefused : public testing::TestWithParam<RefusedCase> {
protected:
    static void SetUpTestSuite()
    {
        static PluginLoader loader;
        loader.load_folder(HOST_BIN_DIR);
    }
};

TEST_P(MetadataRefused, DecodeTestAndInfoNameTheBlockAtFault)
{
    const RefusedCase &c = GetParam();
    const Bytes flac = c.make();
    const std::string expected = std::string(c.verdict) + ": " + c.words(flac);
    const std::string folder = plghost_run::test_folder();
    const std::string input = folder + "/in.flac";
    ASSERT_TRUE(test_fixtures::write_file(input, flac));

    // decode's and test's plans through the one pipeline.
    DecodeOptions decode;
    decode.files = {input};
    TestOptions test;
    test.files = {input};
    for (const PlannedDecode &planned : {plan_decode(decode, stdout), plan_test(test)}) {
        ASSERT_EQ(planned.plans.size(), 1u);
        SCOPED_TRACE(planned.plans[0].writes_output ? "decode" : "test");
        const FileOutcome outcome = run_file(planned.plans[0], nullptr, stdout);
        ASSERT_TRUE(outcome.input.has_value());
        EXPECT_FALSE(outcome.output.has_value());
        EXPECT_EQ(file_failure_words(*outcome.input), expected);
    }

    const plghost_run::Result info = plghost_run::run(folder, "info in.flac");
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(info.err, "plghost: in.flac: " + expected + "\n");
    EXPECT_EQ(info.out, "");
}

INSTANTIATE_TEST_SUITE_P(Blocks, MetadataRefused, testing::ValuesIn(kRefusedCases),
                         test_fixtures::CaseName());

// ---------------------------------------------------------------------------
// The header reader's diagnosis, from the bytes alone.

TEST(MetadataDiagnosis, SoundMetadataHasNoProblem)
{
    const FlacHeader header = header_of(tagged_stream());
    EXPECT_TRUE(header.whole);
    EXPECT_EQ(header.refused_block, SIZE_MAX);
    EXPECT_TRUE(header.blocks.problems.empty());
    EXPECT_EQ(header.blocks.blocks, blocks_of(tagged_stream()).size());
    EXPECT_EQ(blamed_problem(header.blocks), nullptr);
}

TEST(MetadataDiagnosis, TheRefusedBlockIsMarkedAndTheShownBlocksAfterItAreNotRead)
{
    const Bytes flac = tagged_stream();
    const size_t comments = index_of(flac, 4), picture = index_of(flac, 6);
    ASSERT_LT(comments, picture);
    const Bytes broken = with_body(flac, comments, comment_body(0xFFFFFFFFu, {"A=1", "B=2"}));
    const FlacHeader header = header_of(broken);
    EXPECT_EQ(header.refused_block, comments);
    EXPECT_FALSE(header.whole);
    const BlockProblem *blamed = blamed_problem(header.blocks);
    ASSERT_NE(blamed, nullptr);
    EXPECT_EQ(blamed->kind, BlockProblem::Kind::comments_missing);
    EXPECT_EQ(blamed->index, comments);
    EXPECT_EQ(blamed->declared, 0xFFFFFFFFu);
    EXPECT_EQ(blamed->held, 2u);
    EXPECT_TRUE(blamed->refused);
    ASSERT_EQ(header.blocks.problems.size(), 2u);
    const BlockProblem &after = header.blocks.problems[1];
    EXPECT_EQ(after.kind, BlockProblem::Kind::not_read);
    EXPECT_EQ(after.index, picture);
    EXPECT_EQ(block_problem_words(after), block_name(broken, picture, "PICTURE") +
                                              " is not read: it follows the damaged block #" +
                                              std::to_string(comments));
    EXPECT_EQ(header.signature.state, StreamSignature::State::present) << "STREAMINFO itself was read";
}

// A short STREAMINFO is blamed for the refusal of a block after it, which
// it shifts for libFLAC, never for one before it.
TEST(MetadataDiagnosis, AShortStreamInfoIsBlamedOnlyForWhatFollowsIt)
{
    const Bytes flac = comment_count_all_ones();
    const size_t comments = index_of(flac, 4);
    const Block after = blocks_of(flac).at(comments + 1);
    Bytes late = flac;
    const Bytes empty_streaminfo = {0, 0, 0, 0};
    late.insert(late.begin() + static_cast<long>(after.header), empty_streaminfo.begin(),
                empty_streaminfo.end());
    const FlacHeader header = header_of(late);
    ASSERT_EQ(header.refused_block, comments);
    const BlockProblem *blamed = blamed_problem(header.blocks);
    ASSERT_NE(blamed, nullptr);
    EXPECT_EQ(blamed->kind, BlockProblem::Kind::comments_missing);

    const FlacHeader short_header = header_of(streaminfo_short());
    const BlockProblem *early = blamed_problem(short_header.blocks);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->kind, BlockProblem::Kind::streaminfo_too_short);
    EXPECT_EQ(early->index, 0u);
}

TEST(MetadataDiagnosis, FoundPastAnId3v2Tag)
{
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // 128 bytes of tag
    tagged.resize(tagged.size() + 128, 0);
    const Bytes flac = comment_count_all_ones();
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    const FlacHeader header = header_of(tagged);
    EXPECT_EQ(header.refused_block, index_of(flac, 4));
    const BlockProblem *blamed = blamed_problem(header.blocks);
    ASSERT_NE(blamed, nullptr);
    EXPECT_EQ(block_problem_words(*blamed), kRefusedCases[0].words(flac));
}

// What libFLAC reads in part or refuses, each problem with the comment or
// field it lies in.
TEST(MetadataDiagnosis, EveryProblemNamesItsBlockAndEntry)
{
    const Bytes flac = tagged_stream();
    const size_t comments = index_of(flac, 4), picture = index_of(flac, 6);
    using Kind = BlockProblem::Kind;
    const struct {
        const char *name;
        Bytes stream;
        size_t index;
        Kind kind;
        uint64_t declared;
        uint32_t entry;
        bool refused;
        std::vector<std::pair<std::string, std::string>> comments_shown;
        size_t pictures_shown;
    } cases[] = {
        {"comment length past the end",
         with_body(flac, comments, comment_body(3, {"A=1", "B=2", "C=3"}, {0, 0xFFFFFFF0u})),
         comments,
         Kind::comment_past_end,
         0xFFFFFFF0u,
         2,
         false,
         {{"A", "1"}},
         1},
        {"fewer comments than declared",
         with_body(flac, comments, comment_body(5, {"A=1", "B=2"})),
         comments,
         Kind::comments_missing,
         5,
         0,
         false,
         {{"A", "1"}, {"B", "2"}},
         1},
        {"comment without =",
         with_body(flac, comments, comment_body(2, {"A=1", "NOEQUALSIGN"})),
         comments,
         Kind::no_equals,
         0,
         2,
         false,
         {{"A", "1"}, {"NOEQUALSIGN", ""}},
         1},
        {"picture data past the end",
         with_body(flac, picture, picture_body(17u << 20, 1000)),
         picture,
         Kind::past_end,
         17u << 20,
         0,
         true,
         {{"TITLE", "Good"}, {"ARTIST", "Someone"}},
         0},
        {"picture too short",
         with_body(flac, picture, Bytes(10, 0)),
         picture,
         Kind::too_short,
         32,
         0,
         true,
         {{"TITLE", "Good"}, {"ARTIST", "Someone"}},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FlacHeader header = header_of(c.stream);
        ASSERT_EQ(header.blocks.problems.size(), 1u);
        const BlockProblem &problem = header.blocks.problems[0];
        EXPECT_EQ(problem.index, c.index);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.declared, c.declared);
        EXPECT_EQ(problem.entry, c.entry);
        EXPECT_EQ(problem.refused, c.refused);
        EXPECT_EQ(header.refused_block, c.refused ? c.index : SIZE_MAX);
        EXPECT_EQ(header.metadata.comments, c.comments_shown);
        EXPECT_EQ(header.metadata.pictures.size(), c.pictures_shown);
        EXPECT_EQ(header.signature.state, StreamSignature::State::present);
    }
}

// libFLAC calls some damaged blocks out of memory; a reader that answers so
// is told of the damage its bytes show, and of memory only when they show none.
TEST(MetadataDiagnosis, DamageTheBytesShowOutranksOutOfMemory)
{
    host_session::Status status;
    status.kind = host_session::ErrorKind::bad_header;
    status.call = host_session::Call::open;
    status.format = "flac_decore";
    status.code = AVERROR_NOMEM;
    const Bytes flac = zero_length_applications();
    EXPECT_EQ(failure_words(status, header_of(flac)),
              std::string(kRefusedCases[1].verdict) + ": " + kRefusedCases[1].words(flac));
    EXPECT_EQ(failure_words(status, header_of(tagged_stream())),
              "cannot read the FLAC header: out of memory");
}

// The words of each problem, as info's warnings and the failures show them.
TEST(MetadataDiagnosis, WordsSayWhatIsWrong)
{
    const auto problem = [](BlockProblem::Kind kind, const char *type, uint32_t length) {
        BlockProblem p;
        p.kind = kind;
        p.index = 2;
        p.type_name = type;
        p.length = length;
        return p;
    };
    BlockProblem short_streaminfo = problem(BlockProblem::Kind::streaminfo_too_short, "STREAMINFO", 20);
    short_streaminfo.index = 0;
    short_streaminfo.declared = 34;
    BlockProblem description = problem(BlockProblem::Kind::past_end, "PICTURE", 1);
    description.field = "description";
    description.declared = 1;
    const struct {
        BlockProblem problem;
        const char *words;
    } cases[] = {
        {short_streaminfo, "block #0 (STREAMINFO, 20 bytes) is shorter than the 34 bytes of STREAMINFO"},
        {description, "block #2 (PICTURE, 1 byte): its description declares 1 byte, past the block's end"},
        {problem(BlockProblem::Kind::refused, "type 9", 7), "block #2 (type 9, 7 bytes) is damaged"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(block_problem_words(c.problem), c.words);
}

// The bytes are the file's: every cut of the metadata and every mutation of
// it is walked inside the bytes (ASan would say otherwise), and only blocks
// whose header is there get a problem.
TEST(MetadataDiagnosis, TheWalkStaysInsideHostileBytes)
{
    Bytes flac = with_body(tagged_stream(), index_of(tagged_stream(), 4),
                           comment_body(4, {"A=1", "NOEQUALSIGN", "C=3"}, {0, 0, 0xFFFFFFF0u}));
    const size_t metadata_end = test_fixtures::frames_offset(flac);
    for (size_t size = 0; size <= metadata_end; ++size) {
        const Bytes cut(flac.begin(), flac.begin() + static_cast<long>(size));
        const BlockCheck check = check_blocks(cut.data(), cut.size(), SIZE_MAX);
        for (const BlockProblem &problem : check.problems)
            ASSERT_LT(problem.index, check.blocks) << size;
    }
    std::mt19937 random(27);
    for (int round = 0; round < 3000; ++round) {
        Bytes mutant(flac.begin(), flac.begin() + static_cast<long>(metadata_end));
        for (int flips = 0; flips < 4; ++flips)
            mutant[4 + random() % (mutant.size() - 4)] ^= static_cast<uint8_t>(1u << (random() % 8));
        const size_t refused = random() % 4;
        const BlockCheck check = check_blocks(mutant.data(), mutant.size(), refused);
        ASSERT_LE(check.problems.size(), BlockCheck::kMaxProblems);
        for (const BlockProblem &problem : check.problems) {
            ASSERT_LT(problem.index, check.blocks);
            EXPECT_FALSE(block_problem_words(problem).empty());
        }
    }
}

// ---------------------------------------------------------------------------
// info: what it cannot show is warned of, and the stream is still shown.

Bytes damaged_but_playable()
{
    const Bytes flac = tagged_stream();
    const Bytes comments = with_body(flac, index_of(flac, 4),
                                     comment_body(4,
                                                  {"A=1", "NOEQUALSIGN",
                                                   "TITLE=abc\xE2\x80\xAE"
                                                   "def",
                                                   "D=4"},
                                                  {0, 0, 0, 0xFFFFFFF0u}));
    return with_body(comments, index_of(comments, 6), picture_body(17u << 20, 1000));
}

TEST(PlghostInfoWarnings, EachBlockOrCommentNotShownIsOneWarningAndInfoSucceeds)
{
    const Bytes flac = damaged_but_playable();
    const size_t comments = index_of(flac, 4), picture = index_of(flac, 6);
    const std::vector<std::string> warnings = {
        block_name(flac, comments, "VORBIS_COMMENT") + ": comment 2 has no \"=\" between name and value",
        block_name(flac, comments, "VORBIS_COMMENT") +
            ": comment 4 declares 4294967280 bytes, past the block's end; it and the comments after it are "
            "not shown",
        block_name(flac, picture, "PICTURE") +
            ": its picture data declares 17825792 bytes, past the block's end; the block is not shown",
    };
    std::string err;
    for (const std::string &warning : warnings)
        err += "plghost: in.flac: warning: " + warning + "\n";

    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", flac));
    const plghost_run::Result table = plghost_run::run(folder, "info in.flac");
    EXPECT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(table.err, err);
    const std::vector<std::string> lines = plghost_run::lines(table.out);
    std::vector<std::string> shown;
    for (const std::string &line : lines) {
        if (line.rfind("vorbis comment", 0) == 0 || line.rfind("picture", 0) == 0)
            shown.push_back(line);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"vorbis comment   A=1", "vorbis comment   NOEQUALSIGN (no \"=\")",
                                        "vorbis comment   TITLE=abc\\u202Edef"}));
    EXPECT_NE(table.out.find("sample rate      44100 Hz"), std::string::npos) << table.out;

    const plghost_run::Result json = plghost_run::run(folder, "info --json in.flac");
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.err, err) << "the JSON run warns on stderr as well";
    ordered_json info;
    ASSERT_NO_THROW(info = ordered_json::parse(json.out));
    EXPECT_EQ(info["warnings"], ordered_json(warnings));
    EXPECT_EQ(info["vorbis_comments"], ordered_json::parse(R"([["A", "1"], ["NOEQUALSIGN", ""],
                                                                ["TITLE", "abc\u202Edef"]])"));
    EXPECT_EQ(info["pictures"], ordered_json::array());
    EXPECT_EQ(json.out.find("\xE2\x80\xAE"), std::string::npos) << "the override is escaped in the JSON too";
}

// ---------------------------------------------------------------------------
// Bidirectional controls reorder what a terminal shows after them.

TEST(TerminalText, BidiControlsAreEscapedTheirNeighboursAreNot)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"a\xE2\x80\xAE"
         "b",
         "a\\u202Eb"},  // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},  // isolates
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},                         // marks
        {"\xC2\x85", "\\u0085"},  // C1, as before
        // Neighbours: zero-width joiner, narrow no-break space, word joiner,
        // Arabic semicolon and the euro sign pass.
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0\xD8\x9B\xE2\x82\xAC",
         "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0\xD8\x9B\xE2\x82\xAC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
}

// JSON may carry them raw; written escaped, a parser reads the same text.
TEST(OneLineJson, ControlsATerminalActsOnAreEscapedTheTextStaysTheSame)
{
    const std::string text = "a\xE2\x80\xAE"
                             "b\xC2\x85"
                             "c\x7F"
                             "d\xE2\x81\xA6"
                             "e\xE2\x82\xAC\x1B";
    ordered_json value;
    value["k\xE2\x80\x8F"] = text;
    const std::string line = one_line_json(value);
    EXPECT_EQ(line, "{\"k\\u200F\": \"a\\u202Eb\\u0085c\\u007Fd\\u2066e\xE2\x82\xAC\\u001b\"}");
    EXPECT_EQ(ordered_json::parse(line)["k\xE2\x80\x8F"], text);
}

}  // namespace
