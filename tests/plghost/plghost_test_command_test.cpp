// plghost test: each file decoded through the plug-in and its PCM checked
// against STREAMINFO's MD5 signature, one verdict per file in input order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;

// STREAMINFO's MD5 signature: after "fLaC", the block header and 18 bytes of the block.
constexpr size_t kSignatureOffset = 4 + 4 + 18;

enum class Change { none, altered_signature, no_signature, cut };

// `change` is applied to the encoded bytes, `verdict` is the text expected for it, and `passes`
// says whether the file counts towards the failures and exit code 1. A missing signature still
// passes.
struct VerdictCase {
    const char *name;
    unsigned channels, bits;
    Change change;
    const char *verdict;  // the line's text after "FILE: ", or its beginning
    bool passes;
};

// The order matters: the first test passes the files in this order and matches output line i with
// entry i. Names must be unique, since each becomes a file name in the same folder.
const VerdictCase kCases[] = {
    {"Good16", 2, 16, Change::none, "ok", true},
    {"Good8", 1, 8, Change::none, "ok", true},
    {"GoodSix8", 6, 8, Change::none, "ok", true},
    {"AlteredSignature16", 2, 16, Change::altered_signature, "MD5 mismatch", false},
    {"AlteredSignature8", 1, 8, Change::altered_signature, "MD5 mismatch", false},
    {"NoSignature", 2, 16, Change::no_signature, "no MD5 signature (decoded ok)", true},
    {"CutShort", 2, 16, Change::cut, "decoding stopped before the end of the stream, at sample ", false},
    {"Depth24", 2, 24, Change::none, "cannot decode a sample depth of 24 bits (8 or 16 only)", false},
};

std::string write_case(const std::string &folder, const VerdictCase &c)
{
    FixtureParams params;
    params.channels = c.channels;
    params.bits_per_sample = c.bits;
    params.blocksize = 1024;
    params.samples = 30000;
    std::vector<uint8_t> bytes = test_fixtures::make_flac(params);
    switch (c.change) {
    case Change::none: break;
    // Flips one bit of the stored signature, at file offset 26 + 7 = 33. The audio frames are
    // untouched, so decoding succeeds and only the comparison fails.
    case Change::altered_signature: bytes[kSignatureOffset + 7] ^= 0x01; break;
    case Change::no_signature:
        // Sixteen zero bytes are how a FLAC stream says that its signature is unknown.
        std::fill(bytes.begin() + kSignatureOffset, bytes.begin() + kSignatureOffset + 16, 0);
        break;
    // Dropping the last third leaves the metadata at the front intact, so the file still opens and
    // the fault shows only while decoding.
    case Change::cut: bytes.resize(bytes.size() * 2 / 3); break;
    }
    const std::string path = folder + "/" + c.name + ".flac";
    EXPECT_TRUE(test_fixtures::write_file(path, bytes));
    return path;
}

TEST(PlghostTest, OneVerdictPerFileInInputOrder)
{
    const std::string folder = plghost_run::test_folder();
    std::vector<std::string> paths;
    std::string args;
    size_t failing = 0;
    for (const VerdictCase &c : kCases) {
        paths.push_back(write_case(folder, c));
        args += " " + quote(paths.back());
        failing += c.passes ? 0 : 1;
    }
    // One worker, fewer workers than files, and as many as the eight files: the output must be the
    // same for each.
    for (const char *jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const plghost_run::Result result = plghost_run::run(folder, std::string("test -j ") + jobs + args);
        EXPECT_EQ(result.exit_code, 1);
        const std::vector<std::string> lines = plghost_run::lines(result.out);
        // Must stop here on a wrong count, as the loop uses the line number to index paths and
        // kCases.
        ASSERT_EQ(lines.size(), std::size(kCases)) << result.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = paths[i] + ": " + kCases[i].verdict;
            // The verdict ends in a sample number that the table leaves open, so only the
            // beginning is compared; rfind with position 0 matches nowhere but at the start.
            if (kCases[i].change == Change::cut)
                EXPECT_EQ(lines[i].rfind(expected, 0), 0u) << lines[i];
            else
                EXPECT_EQ(lines[i], expected);
        }
        // Four of the eight cases fail, giving "plghost: 4 of 8 files failed the test". Comparing
        // the whole text also rules out other messages.
        EXPECT_EQ(result.err, "plghost: " + std::to_string(failing) + " of " + std::to_string(std::size(kCases)) +
                                  " files failed the test\n");
    }
}

// Runs the four passing cases without -j, so the default job count must keep input order too.
TEST(PlghostTest, PassingFilesExitZeroWithNothingOnStandardError)
{
    const std::string folder = plghost_run::test_folder();
    std::string args;
    std::string expected;
    for (const VerdictCase &c : kCases) {
        if (!c.passes)
            continue;
        const std::string path = write_case(folder, c);
        args += " " + quote(path);
        expected += path + ": " + c.verdict + "\n";
    }
    const plghost_run::Result result = plghost_run::run(folder, "test" + args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

}  // namespace
