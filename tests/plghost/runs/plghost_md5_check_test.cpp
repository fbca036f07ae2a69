// A decode of the whole stream succeeds only when its PCM matches the MD5
// signature in STREAMINFO, as flac -d checks it: in one pass and in
// segments, for 8 and 16 bits. A mismatch fails the file with one line that
// names it and keeps an old output byte for byte; --no-md5-check, a part of
// the stream (--start, --until) and a stream without a signature are not
// checked.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "plghost_run.h"

namespace {

using test_fixtures::params_of;

// Where the signature lies in STREAMINFO's body: after 144 bits of sizes,
// rate, layout and total.
constexpr size_t kSignatureOffset = test_fixtures::kStreamInfoOffset + 18;
constexpr size_t kSignatureBytes = 16;

struct Stream {
    std::vector<uint8_t> flac;
    std::vector<uint8_t> pcm;  // what its frames decode to, as raw PCM
    size_t sample_bytes;       // of one sample of every channel
};

Stream cut_without_total()
{
    const test_fixtures::FixtureParams whole = params_of(2, 16, 44100, 1024, 40960);
    std::vector<int32_t> pcm = test_fixtures::make_pcm(whole);
    pcm.resize(pcm.size() / 2);  // the frames left
    return {test_fixtures::make_cut_flac_without_total(), test_fixtures::expected_pcm_bytes(pcm, 16), 4};
}

Stream cut_without_total_or_signature()
{
    Stream stream = cut_without_total();
    std::fill_n(stream.flac.begin() + kSignatureOffset, kSignatureBytes, 0);
    return stream;
}

// 37.5 s at 8 kHz: long enough to be cut into segments at -j 4.
Stream whole(unsigned bits)
{
    const test_fixtures::EncodedFixture fixture(params_of(2, bits, 8000, 4096, 300000));
    return {fixture.flac, fixture.expected, 2 * bits / 8u};
}

// Every frame whole, but the signature is not that of their PCM.
Stream with_other_signature(unsigned bits)
{
    Stream stream = whole(bits);
    stream.flac[kSignatureOffset + 5] ^= 0x01;
    return stream;
}

struct Md5Case {
    const char *name;
    Stream (*make)();
    const char *options;  // before -o out.raw in.flac
    uint64_t first, end;  // the samples the output holds on success (end 0: all)
    bool mismatch;        // exit 1, one line naming the MD5 mismatch, the old output kept
};
using test_fixtures::operator<<;

const Md5Case kCases[] = {
    {"CutWithoutTotal", cut_without_total, "-j 1", 0, 0, true},
    {"CutWithoutTotalManyThreads", cut_without_total, "-j 4", 0, 0, true},
    {"CutWithoutTotalWav", cut_without_total, "-j 1 --format wav", 0, 0, true},
    {"CutWithoutTotalCheckOff", cut_without_total, "-j 1 --no-md5-check", 0, 0, false},
    {"CutWithoutTotalFromAStart", cut_without_total, "-j 1 --start 0.1", 4410, 0, false},
    {"CutWithoutTotalUntil", cut_without_total, "-j 1 --until 0.4", 0, 17640, false},
    {"CutWithoutSignature", cut_without_total_or_signature, "-j 1", 0, 0, false},
    {"Whole16", [] { return whole(16); }, "-j 1", 0, 0, false},
    {"Whole16Segments", [] { return whole(16); }, "-j 4", 0, 0, false},
    {"Whole8Segments", [] { return whole(8); }, "-j 4", 0, 0, false},
    {"OtherSignature16", [] { return with_other_signature(16); }, "-j 1", 0, 0, true},
    {"OtherSignature16Segments", [] { return with_other_signature(16); }, "-j 4", 0, 0, true},
    {"OtherSignature8Segments", [] { return with_other_signature(8); }, "-j 4", 0, 0, true},
    {"OtherSignatureCheckOff", [] { return with_other_signature(16); }, "-j 4 --no-md5-check", 0, 0, false},
};

class PlghostMd5Check : public testing::TestWithParam<Md5Case> {};

TEST_P(PlghostMd5Check, SuccessMeansTheSignatureMatched)
{
    const Md5Case &c = GetParam();
    const std::string folder = plghost_run::test_folder();
    const Stream stream = c.make();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", stream.flac));
    const std::vector<uint8_t> old_output = {'o', 'l', 'd', '\n'};
    ASSERT_TRUE(test_fixtures::write_file(folder + "/out.raw", old_output));

    const plghost_run::Result result =
        plghost_run::run(folder, std::string("decode -y ") + c.options + " -o out.raw in.flac");
    const std::vector<uint8_t> output = test_fixtures::read_file(folder + "/out.raw");
    EXPECT_EQ(plghost_run::folder_entries(folder), (std::vector<std::string>{"in.flac", "out.raw"}))
        << "no temporary file is left";
    if (c.mismatch) {
        EXPECT_EQ(result.exit_code, 1) << result.err;
        const std::vector<std::string> lines = plghost_run::lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("plghost: in.flac: MD5 mismatch", 0), 0u) << lines[0];
        EXPECT_TRUE(output == old_output) << "the old output changed";
        return;
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const size_t from = static_cast<size_t>(c.first) * stream.sample_bytes;
    const size_t to = c.end == 0 ? stream.pcm.size() : static_cast<size_t>(c.end) * stream.sample_bytes;
    ASSERT_LE(to, stream.pcm.size());
    EXPECT_TRUE(output == std::vector<uint8_t>(stream.pcm.begin() + static_cast<long>(from),
                                               stream.pcm.begin() + static_cast<long>(to)))
        << output.size() << " bytes, not " << to - from;
}

INSTANTIATE_TEST_SUITE_P(Streams, PlghostMd5Check, testing::ValuesIn(kCases), test_fixtures::CaseName());

// test and decode agree on the cut stream: the signature is checked by one
// implementation.
TEST(PlghostMd5Check, TestAndDecodeAgree)
{
    const std::string folder = plghost_run::test_folder();
    ASSERT_TRUE(test_fixtures::write_file(folder + "/in.flac", cut_without_total().flac));
    const plghost_run::Result tested = plghost_run::run(folder, "test in.flac");
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_EQ(tested.out, "in.flac: MD5 mismatch\n");
    const plghost_run::Result decoded = plghost_run::run(folder, "decode -o - in.flac", "wc -c");
    EXPECT_EQ(decoded.exit_code, 1) << "standard output has had the audio, but the run failed";
    EXPECT_NE(decoded.err.find("MD5 mismatch"), std::string::npos) << decoded.err;
}

}  // namespace
