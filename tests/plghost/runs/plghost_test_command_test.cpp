// plghost test: each file decoded through the plug-in and its PCM checked
// against STREAMINFO's MD5 signature, one verdict per file in input order;
// the signature comes from the bytes decoded, so inputs that can be read
// only once (standard input, a FIFO) get the same verdicts.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;
using test_fixtures::FixtureParams;
using test_fixtures::params_of;

// STREAMINFO's MD5 signature: after "fLaC", the block header and 18 bytes of the block.
constexpr size_t kSignatureOffset = 4 + 4 + 18;

enum class Change { none, altered_signature, no_signature, cut };

enum class Counted { passes, fails, not_checked };

struct VerdictCase {
    const char *name;
    FixtureParams params;
    Change change;
    const char *verdict;  // the line's text after "FILE: ", or its beginning
    Counted counted;
};

const VerdictCase kCases[] = {
    {"Good16", params_of(2, 16, 44100, 1024, 30000), Change::none, "ok", Counted::passes},
    {"Good8", params_of(1, 8, 44100, 1024, 30000), Change::none, "ok", Counted::passes},
    {"GoodSix8", params_of(6, 8, 44100, 1024, 30000), Change::none, "ok", Counted::passes},
    {"AlteredSignature16", params_of(2, 16, 44100, 1024, 30000), Change::altered_signature, "MD5 mismatch",
     Counted::fails},
    {"AlteredSignature8", params_of(1, 8, 44100, 1024, 30000), Change::altered_signature, "MD5 mismatch",
     Counted::fails},
    {"NoSignature", params_of(2, 16, 44100, 1024, 30000), Change::no_signature,
     "no MD5 signature (decoded ok)", Counted::passes},
    {"CutShort", params_of(2, 16, 44100, 1024, 30000), Change::cut,
     "decoding stopped before the end of the stream, at sample ", Counted::fails},
    {"Depth24", params_of(2, 24, 44100, 1024, 30000), Change::none,
     "not checked (24 bits per sample; the plug-in decodes 8 and 16)", Counted::not_checked},
    {"Depth12", params_of(1, 12, 44100, 1024, 30000), Change::altered_signature,
     "not checked (12 bits per sample; the plug-in decodes 8 and 16)", Counted::not_checked},
};

std::string write_case(const std::string &folder, const VerdictCase &c)
{
    std::vector<uint8_t> bytes = test_fixtures::make_flac(c.params);
    switch (c.change) {
    case Change::none: break;
    case Change::altered_signature: bytes[kSignatureOffset + 7] ^= 0x01; break;
    case Change::no_signature:
        std::fill(bytes.begin() + kSignatureOffset, bytes.begin() + kSignatureOffset + 16, 0);
        break;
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
    size_t failing = 0, not_checked = 0;
    for (const VerdictCase &c : kCases) {
        paths.push_back(write_case(folder, c));
        args += " " + quote(paths.back());
        failing += c.counted == Counted::fails ? 1 : 0;
        not_checked += c.counted == Counted::not_checked ? 1 : 0;
    }
    for (const char *jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const plghost_run::Result result = plghost_run::run(folder, std::string("test -j ") + jobs + args);
        EXPECT_EQ(result.exit_code, 1);
        const std::vector<std::string> lines = plghost_run::lines(result.out);
        ASSERT_EQ(lines.size(), std::size(kCases)) << result.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = paths[i] + ": " + kCases[i].verdict;
            if (kCases[i].change == Change::cut)
                EXPECT_EQ(lines[i].rfind(expected, 0), 0u) << lines[i];
            else
                EXPECT_EQ(lines[i], expected);
        }
        EXPECT_EQ(result.err, "plghost: " + std::to_string(failing) + " of " +
                                  std::to_string(std::size(kCases)) + " files failed the test, " +
                                  std::to_string(not_checked) + " files not checked\n");
    }
}

// Files that pass exit 0; a file not checked fails the run as a failed one
// does, though it is counted apart: `plghost test *.flac && ...` must not
// take a 24-bit file for a checked one.
TEST(PlghostTest, PassingFilesExitZeroAndUncheckedOnesOne)
{
    const std::string folder = plghost_run::test_folder();
    for (const bool with_unchecked : {false, true}) {
        SCOPED_TRACE(with_unchecked ? "with files not checked" : "passing files only");
        std::string args;
        std::string expected;
        for (const VerdictCase &c : kCases) {
            if (c.counted == Counted::fails || (c.counted == Counted::not_checked && !with_unchecked))
                continue;
            const std::string path = write_case(folder, c);
            args += " " + quote(path);
            expected += path + ": " + c.verdict + "\n";
        }
        const plghost_run::Result result = plghost_run::run(folder, "test" + args);
        EXPECT_EQ(result.exit_code, with_unchecked ? 1 : 0) << result.err;
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, with_unchecked ? "plghost: 2 files not checked\n" : "");
    }
}

// The case as a user meets it: one file checked, one the plug-in cannot
// decode, each with its line, and the exit code that a script trusts.
TEST(PlghostTest, SixteenAndTwentyFourBitsExitOne)
{
    const std::string folder = plghost_run::test_folder();
    const std::string good = write_case(folder, kCases[0]);
    const std::string deep = write_case(folder, kCases[7]);
    ASSERT_EQ(std::string(kCases[7].name), "Depth24");
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const plghost_run::Result result =
            plghost_run::run(folder, std::string("test -j ") + jobs + " " + quote(good) + " " + quote(deep));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, good + ": ok\n" + deep +
                                  ": not checked (24 bits per sample; the plug-in decodes 8 and 16)\n");
        EXPECT_EQ(result.err, "plghost: 1 file not checked\n");
    }
}

// Inputs read once: the signature is taken from the stream as it passes,
// never by opening the name again (which would block on a FIFO whose writer
// is gone, or read an empty pipe).
TEST(PlghostTest, InputsReadOnceGetTheTrueVerdict)
{
    const std::string folder = plghost_run::test_folder();
    const VerdictCase *used[] = {&kCases[0], &kCases[3], &kCases[4], &kCases[5]};
    for (const VerdictCase *c : used) {
        const std::string path = write_case(folder, *c);
        const int expected_exit = c->counted == Counted::fails ? 1 : 0;
        {
            SCOPED_TRACE(std::string("standard input, ") + c->name);
            const plghost_run::Result result = plghost_run::run(folder, "test - < " + quote(path));
            EXPECT_EQ(result.exit_code, expected_exit) << result.err;
            EXPECT_EQ(result.out, std::string("-: ") + c->verdict + "\n");
        }
        {
            SCOPED_TRACE(std::string("FIFO, ") + c->name);
            const std::string fifo = folder + "/fifo";
            remove(fifo.c_str());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const std::string writer = "(cat " + quote(path) + " > " + quote(fifo) + " &); ";
            const plghost_run::Result result =
                plghost_run::run(folder, "test " + quote(fifo), "", writer + "timeout 60 ");
            EXPECT_EQ(result.exit_code, expected_exit) << result.err;
            EXPECT_EQ(result.out, fifo + ": " + c->verdict + "\n");
        }
    }
}

// A signature that cannot be read fails the file with the reason: here an
// ID3v2 tag longer than the bytes gathered for STREAMINFO, which the decoder
// itself reads past.
TEST(PlghostTest, UnreadableSignatureFailsTheFile)
{
    const std::string folder = plghost_run::test_folder();
    const uint32_t tag_size = 17 << 20;
    std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes.push_back(static_cast<uint8_t>((tag_size >> shift) & 0x7F));
    bytes.resize(bytes.size() + tag_size, 0);
    FixtureParams params;
    params.samples = 10000;
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    bytes.insert(bytes.end(), flac.begin(), flac.end());
    ASSERT_TRUE(test_fixtures::write_file(folder + "/tagged.flac", bytes));

    const plghost_run::Result result = plghost_run::run(folder, "test tagged.flac");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out,
              "tagged.flac: cannot read the MD5 signature: no STREAMINFO block in the stream's first "
              "16777216 bytes\n");
    EXPECT_EQ(result.err, "plghost: 1 of 1 files failed the test\n");
}

}  // namespace
