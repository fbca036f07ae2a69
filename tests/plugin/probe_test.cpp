// Probe scores and extension matching, through the input format's record.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.h"
#include "flac_plugin.h"

namespace {

// One row: a filename and the start of a buffer go in, the exact score comes out. The size is
// tested first, then the signature, then the extension.
struct ProbeCase {
    const char *what;
    const char *filename;
    // Measured with strlen, so a row's bytes must not contain a zero byte; "" leaves the buffer
    // with filler alone.
    const char *first_bytes;
    // Handed to the probe unchanged; zero or less also makes the buffer pointer null.
    int buf_size;
    int score;
};
using test_fixtures::operator<<;

// Pairs of rows fix each rule: the same name and signature score 0 at 1,024 bytes and 100 at
// 1,025. The signature is case-sensitive, the extension is not, so "FLAC" bytes under "Song.FlAc"
// still earn the 55 of the name.
const ProbeCase kProbeCases[] = {
    {"signature and extension", "song.flac", "fLaC", 2048, 100},
    {"signature wins over another name", "song.mp3", "fLaC", 2048, 100},
    {"extension in capitals, tag block in front", "song.FLAC", "ID3\x03", 2048, 55},
    {"neither", "song.wav", "RIFF", 2048, 0},
    {"1,024 bytes are too few", "song.flac", "fLaC", 1024, 0},
    {"1,025 bytes are enough", "any.name", "fLaC", 1025, 100},
    {"1,025 bytes, extension only", "song.flac", "RIFF", 1025, 55},
    {"empty buffer", "song.flac", "", 0, 0},
    {"negative size", "song.flac", "fLaC", -1, 0},
    {"null name with signature", nullptr, "fLaC", 2048, 100},
    {"null name without signature", nullptr, "RIFF", 2048, 0},
    {"signature in capitals, flac name", "Song.FlAc", "FLAC", 2048, 55},
    {"signature in capitals, other name", "song.ogg", "FLAC", 2048, 0},
    {"signature in small letters", "song.ogg", "flac", 2048, 0},
    {"last dot counts", "track.flac.bak", "RIFF", 2048, 0},
    {"double extension ending in flac", "archive.tar.flac", "RIFF", 2048, 55},
    {"dot in a folder name", "/music.flac/track", "RIFF", 2048, 0},
    {"name ending in a dot", "track.", "RIFF", 2048, 0},
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, Scores)
{
    const ProbeCase &c = GetParam();
    // Only as many bytes as the probe is told of, so reading past them shows up under ASan.
    std::vector<unsigned char> buf(c.buf_size > 0 ? static_cast<size_t>(c.buf_size) : 0, 0xAA);
    // For sizes 0 and -1 the vector is empty, so min(4, 0) copies nothing instead of writing past
    // it.
    std::copy_n(c.first_bytes, std::min(strlen(c.first_bytes), buf.size()), buf.begin());
    AVProbeData pd{};
    pd.filename = c.filename;
    // A probe that looked at the bytes before checking the size would dereference null in these
    // rows.
    pd.buf = c.buf_size > 0 ? buf.data() : nullptr;
    pd.buf_size = c.buf_size;
    EXPECT_EQ(flac_stream_decore_format.read_probe(&pd), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeTest, testing::ValuesIn(kProbeCases), test_fixtures::CaseName());

TEST(Probe, ReadsOnlyTheFourSignatureBytes)
{
    // Bytes after the signature differ; the answer must not.
    std::vector<unsigned char> a(1025, 0x00), b(1025, 0xFF);
    // Four bytes leave out the literal's terminating zero, so the fifth byte really differs: 0x00
    // in one buffer, 0xFF in the other.
    memcpy(a.data(), "fLaC", 4);
    memcpy(b.data(), "fLaC", 4);
    // 1,025 is the smallest size that scores, and "x.bin" earns nothing by name, so 100 can only
    // come from the signature.
    AVProbeData pa{"x.bin", a.data(), 1025}, pb{"x.bin", b.data(), 1025};
    EXPECT_EQ(flac_stream_decore_format.read_probe(&pa), 100);
    EXPECT_EQ(flac_stream_decore_format.read_probe(&pb), 100);
}

struct MatchCase {
    const char *filename;
    const char *extensions;
    int32_t result;
};

const std::string kLongToken = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters

// The text after the last dot must equal one comma-separated token, ignoring ASCII case. Spaces
// belong to the token, and an empty token matches a name that ends in a dot; a name without a dot
// matches nothing.
const MatchCase kMatchCases[] = {
    {"a.FlAc", "mp3,flac", 1},
    {"a.flac", "mp3, flac", 0},
    {"a. flac", "mp3, flac", 1},
    {"a.flac", "mp3,flac ", 0},
    {"a.", "", 1},
    {"a.", "flac,", 1},
    {"a.", ",flac", 1},
    {"a.", "mp3,,flac", 1},
    {"a.flac", "", 0},
    {"a", "flac", 0},
    {nullptr, "flac", 0},
    {"a.flac", "flac", 1},
    {"a.mp3", "flac", 0},
    {"a.fla", "flac", 0},
    {"a.flacc", "flac", 0},
    {"a.flac", ".flac", 0},
    {"a.tar.gz", "gz", 1},
    {"dir.d/a", "d/a", 1},
    {".flac", "flac", 1},
    // Non-ASCII bytes are compared exactly, never case-folded.
    {"a.\xC3\x89", "\xC3\xA9", 0},
};

TEST(MatchExt, Table)
{
    for (const MatchCase &c : kMatchCases)
        EXPECT_EQ(match_ext(c.filename, c.extensions), c.result)
            << (c.filename ? c.filename : "(null)") << " against \"" << c.extensions << "\"";
}

// The 40-character token is taken as characters 1 to 31, then 33 to 40 ("6789ABCD"); the "5"
// between them is lost.
TEST(MatchExt, TokensLongerThan31CharactersAreCutAndTheRestComparedOnItsOwn)
{
    const std::string list = kLongToken;
    const std::string first31 = kLongToken.substr(0, 31);
    const std::string from33 = kLongToken.substr(32);  // characters 33 to 40
    EXPECT_EQ(match_ext(("a." + first31).c_str(), list.c_str()), 1);
    EXPECT_EQ(match_ext(("a." + kLongToken).c_str(), list.c_str()), 0);
    EXPECT_EQ(match_ext(("a." + from33).c_str(), list.c_str()), 1);
    // The 32nd character is stepped over, not compared.
    EXPECT_EQ(match_ext(("a." + kLongToken.substr(31)).c_str(), list.c_str()), 0);

    // A token of exactly 32 characters leaves an empty token behind it.
    const std::string token32 = kLongToken.substr(0, 32);
    // Characters 1 to 31 form the first piece and the 32nd is skipped, which leaves nothing: the
    // empty token that "a." matches.
    EXPECT_EQ(match_ext("a.", token32.c_str()), 1);
    EXPECT_EQ(match_ext(("a." + token32.substr(0, 31)).c_str(), token32.c_str()), 1);
    // A 31-character token is compared whole and the list goes on after its comma.
    EXPECT_EQ(match_ext("a.flac", (first31 + ",flac").c_str()), 1);
    // The pieces are 31 characters, an empty token up to the comma, then "flac", so the cut does
    // not swallow the next entry.
    EXPECT_EQ(match_ext("a.flac", (token32 + ",flac").c_str()), 1);
}

}  // namespace
