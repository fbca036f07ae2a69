// plghost decode over the public corpus, against the reference decoder: valid
// 8- and 16-bit files must match `flac -d` byte for byte; the others must fail
// cleanly or decode, never crash.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using plghost_run::quote;

// A folder that cannot be opened gives an empty list, not an error, so callers assert that they
// got files. Sorting is needed because readdir promises no order.
std::vector<std::string> flac_files(const std::string &folder)
{
    std::vector<std::string> files;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test comes first because size() - 5 would wrap round for a shorter name
            // and make compare throw.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".flac") == 0)
                files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool have_reference_decoder()
{
    return system("command -v flac > /dev/null 2>&1") == 0;
}

// The depth as plghost info reports it (0 when the file does not open).
int bits_per_sample(const std::string &folder, const std::string &file)
{
    const plghost_run::Result info = plghost_run::run(folder, "info --json " + quote(file));
    if (info.exit_code != 0)
        return 0;
    // A file that opens must describe itself in valid JSON: a throw fails the test.
    return nlohmann::json::parse(info.out).at("bits_per_sample").get<int>();
}

// Files of other depths, and those reported as 0 because they do not open, are skipped here and
// taken up by the next test.
TEST(Corpus, ValidFilesOf8And16BitsMatchTheReferenceDecoder)
{
    if (!have_reference_decoder())
        GTEST_SKIP() << "flac is not on PATH";
    const std::vector<std::string> files = flac_files(std::string(FLACDEC_CORPUS_DIR) + "/subset");
    ASSERT_FALSE(files.empty()) << FLACDEC_CORPUS_DIR;
    const std::string folder = plghost_run::test_folder();
    int compared = 0;
    for (const std::string &file : files) {
        const int bits = bits_per_sample(folder, file);
        if (bits != 8 && bits != 16)
            continue;
        SCOPED_TRACE(file);
        const std::string reference = folder + "/reference.raw", decoded = folder + "/decoded.raw";
        // Raw output on both sides leaves only samples to compare. 8-bit samples are asked for as
        // unsigned and 16-bit ones as signed little-endian, to match what plghost writes. The -f
        // here and the -y below are needed because both output names are reused for every file.
        const std::string flac = std::string("flac -d -s -f --force-raw-format --endian=little --sign=") +
                                 (bits == 8 ? "unsigned" : "signed") + " -o " + quote(reference) + " " +
                                 quote(file);
        ASSERT_EQ(system(flac.c_str()), 0) << flac;
        const plghost_run::Result result =
            plghost_run::run(folder, "decode -y --format raw -o " + quote(decoded) + " " + quote(file));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::vector<uint8_t> expected = test_fixtures::read_file(reference);
        const std::vector<uint8_t> actual = test_fixtures::read_file(decoded);
        // Two empty outputs would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected);
        ++compared;
    }
    // Without this the test would pass having compared nothing, for instance if info failed on
    // every file and each depth came back as 0.
    EXPECT_GT(compared, 0) << "no 8- or 16-bit file in the corpus";
}

TEST(Corpus, OtherDepthsAndFaultyFilesFailCleanlyOrDecode)
{
    const std::string folder = plghost_run::test_folder();
    std::vector<std::string> files = flac_files(std::string(FLACDEC_CORPUS_DIR) + "/faulty");
    // Adds the subset files that the previous test skips, including any that do not open.
    for (const std::string &file : flac_files(std::string(FLACDEC_CORPUS_DIR) + "/subset")) {
        const int bits = bits_per_sample(folder, file);
        if (bits != 8 && bits != 16)
            files.push_back(file);
    }
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string output = folder + "/out.wav";
        // The name is reused and this run has no -y, so a file left by the previous round would
        // make plghost refuse. It would also mislead the existence checks below.
        remove(output.c_str());
        const plghost_run::Result result =
            plghost_run::run(folder, "decode -o " + quote(output) + " " + quote(file));
        // The exit code stays -1 when the shell could not be started or did not exit normally.
        ASSERT_GE(result.exit_code, 0);
        // The shell reports a child killed by a signal as 128 plus its number, so a segmentation
        // fault (11) shows as 139.
        EXPECT_LT(result.exit_code, 128) << "killed by a signal: " << result.err;
        EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.exit_code;
        if (result.exit_code == 1) {
            const std::vector<std::string> lines = plghost_run::lines(result.err);
            ASSERT_FALSE(lines.empty());
            // Only the last line must name the file and begin the error; lines before it are free.
            EXPECT_EQ(lines.back().rfind("plghost: " + file + ": ", 0), 0u) << result.err;
            // A failed decode must leave no partial output behind, even if it stopped midway.
            EXPECT_FALSE(plghost_run::file_exists(output));
        } else {
            EXPECT_TRUE(plghost_run::file_exists(output));
        }
    }
}

}  // namespace
