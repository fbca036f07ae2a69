// What a stream's first bytes say, recorded as its reader reads them: the MD5
// signature, the comments and the pictures, found in reads of any size and
// order, past an ID3v2 tag; never a signature taken for absent when the bytes
// do not hold it; a record bounded by its limit, which says what it left out.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocation.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "flac_header.h"

namespace {

// STREAMINFO's MD5 signature: after "fLaC", the block header and 18 bytes of the block.
constexpr size_t kSignatureOffset = 4 + 4 + 18;

std::vector<uint8_t> good_stream()
{
    test_fixtures::FixtureParams params;
    params.samples = 20000;
    return test_fixtures::make_flac(params);
}

Md5Digest stored_digest(const std::vector<uint8_t> &flac, size_t at = kSignatureOffset)
{
    Md5Digest digest;
    std::copy(flac.begin() + static_cast<long>(at), flac.begin() + static_cast<long>(at + digest.size()),
              digest.begin());
    return digest;
}

// An ID3v2.4 tag of `size` bytes of padding after its 10-byte header.
std::vector<uint8_t> id3_tag(uint32_t size)
{
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    tag.resize(tag.size() + size, 0);
    return tag;
}

// Shows `bytes` to `reader` in reads of `step` bytes from `from` on.
// `ended`: the reads go on to the input's end, which the session shows as
// a read of nothing.
void read_through(FlacHeaderReader &reader, const std::vector<uint8_t> &bytes, size_t step, size_t from = 0,
                  bool ended = false)
{
    for (size_t at = from; at < bytes.size(); at += step)
        reader.take(at, bytes.data() + at, std::min(step, bytes.size() - at));
    if (ended)
        reader.take(bytes.size(), nullptr, 0);
}

TEST(FlacHeaderReader, FindsTheSignatureInReadsOfAnySize)
{
    const std::vector<uint8_t> flac = good_stream();
    for (const size_t step : {size_t{1}, size_t{7}, size_t{4096}, size_t{32768}, flac.size()}) {
        SCOPED_TRACE(step);
        FlacHeaderReader reader;
        read_through(reader, flac, step);
        const StreamSignature signature = reader.header().signature;
        ASSERT_EQ(signature.state, StreamSignature::State::present) << static_cast<int>(signature.problem);
        EXPECT_EQ(signature.digest, stored_digest(flac));
    }
}

// A reader goes back (the probe, then the header from the start) and reads
// parts again; only bytes that continue what was gathered count.
TEST(FlacHeaderReader, RereadsAndOverlapsChangeNothing)
{
    std::vector<uint8_t> flac = good_stream();
    flac[kSignatureOffset + 3] ^= 0x5A;
    FlacHeaderReader reader;
    reader.take(0, flac.data(), 20);
    reader.take(0, flac.data(), 10);
    reader.take(12, flac.data() + 12, 30);
    read_through(reader, flac, 4096, 42);
    const StreamSignature signature = reader.header().signature;
    ASSERT_EQ(signature.state, StreamSignature::State::present) << static_cast<int>(signature.problem);
    EXPECT_EQ(signature.digest, stored_digest(flac));
}

TEST(FlacHeaderReader, AllZerosIsNoSignature)
{
    std::vector<uint8_t> flac = good_stream();
    std::fill(flac.begin() + kSignatureOffset, flac.begin() + kSignatureOffset + 16, 0);
    FlacHeaderReader reader;
    read_through(reader, flac, 4096);
    EXPECT_EQ(reader.header().signature.state, StreamSignature::State::absent);
}

TEST(FlacHeaderReader, FindsItPastAnId3v2Tag)
{
    const std::vector<uint8_t> flac = good_stream();
    std::vector<uint8_t> tagged = id3_tag(300000);
    const size_t tag_size = tagged.size();
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    FlacHeaderReader reader;
    read_through(reader, tagged, 32768);
    const StreamSignature signature = reader.header().signature;
    ASSERT_EQ(signature.state, StreamSignature::State::present) << static_cast<int>(signature.problem);
    EXPECT_EQ(signature.digest, stored_digest(tagged, tag_size + kSignatureOffset));
}

// Bytes that do not hold a whole STREAMINFO leave the signature unreadable,
// with the reason, and never read as "no signature".
TEST(FlacHeaderReader, BytesWithoutStreamInfoAreUnreadable)
{
    const std::vector<uint8_t> flac = good_stream();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t gap_after;  // bytes before a part that was never read
    };
    const Case cases[] = {
        {"CutInsideStreamInfo", std::vector<uint8_t>(flac.begin(), flac.begin() + 30), SIZE_MAX},
        {"GapOverStreamInfo", flac, 20},
        {"NotFlac", std::vector<uint8_t>(5000, 0x41), SIZE_MAX},
        {"Nothing", {}, SIZE_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlacHeaderReader reader;
        if (c.gap_after == SIZE_MAX) {
            read_through(reader, c.bytes, 4096);
        } else {
            reader.take(0, c.bytes.data(), c.gap_after);
            read_through(reader, c.bytes, 4096, c.gap_after + 50);
        }
        const StreamSignature signature = reader.header().signature;
        EXPECT_EQ(signature.state, StreamSignature::State::unreadable);
        EXPECT_EQ(signature.problem, StreamSignature::Problem::no_streaminfo);
    }
}

test_fixtures::FixtureParams tagged_params()
{
    test_fixtures::FixtureParams params;
    params.samples = 20000;
    params.tags = {"TITLE=Song", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x30", "EMPTY=", "KEY=a=b"};
    test_fixtures::FixturePicture cover;
    cover.description = "front";
    cover.width = 640;
    cover.height = 480;
    cover.data.assign(9000, 0x77);
    test_fixtures::FixturePicture other;
    other.type = 0;
    other.mime_type = "image/jpeg";
    other.data.assign(5, 0x01);
    params.pictures = {cover, other};
    return params;
}

void expect_metadata_of(const FlacMetadata &metadata, const test_fixtures::FixtureParams &params)
{
    ASSERT_EQ(metadata.comments.size(), params.tags.size());
    for (size_t i = 0; i < params.tags.size(); ++i) {
        const std::string &tag = params.tags[i];
        const size_t equals = tag.find('=');
        EXPECT_EQ(metadata.comments[i].first, tag.substr(0, equals));
        EXPECT_EQ(metadata.comments[i].second, equals == std::string::npos ? "" : tag.substr(equals + 1));
    }
    ASSERT_EQ(metadata.pictures.size(), params.pictures.size());
    for (size_t i = 0; i < params.pictures.size(); ++i) {
        EXPECT_EQ(metadata.pictures[i].type, params.pictures[i].type);
        EXPECT_EQ(metadata.pictures[i].mime_type, params.pictures[i].mime_type);
        EXPECT_EQ(metadata.pictures[i].description, params.pictures[i].description);
        EXPECT_EQ(metadata.pictures[i].size, params.pictures[i].data.size());
        EXPECT_EQ(metadata.pictures[i].width, params.pictures[i].width);
        EXPECT_EQ(metadata.pictures[i].height, params.pictures[i].height);
    }
}

TEST(FlacHeaderReader, FindsCommentsAndPicturesInReadsOfAnySize)
{
    const test_fixtures::FixtureParams params = tagged_params();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    std::vector<uint8_t> tagged = id3_tag(5000);
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    for (const std::vector<uint8_t> *bytes : {&flac, static_cast<const std::vector<uint8_t> *>(&tagged)}) {
        for (const size_t step : {size_t{1}, size_t{13}, size_t{4096}, size_t{32768}, bytes->size()}) {
            SCOPED_TRACE(std::to_string(step) + (bytes == &tagged ? " behind an ID3v2 tag" : ""));
            FlacHeaderReader reader;
            read_through(reader, *bytes, step);
            const FlacHeader header = reader.header();
            EXPECT_EQ(header.start, FlacHeader::Start::flac);
            EXPECT_TRUE(header.whole);
            EXPECT_FALSE(header.cut_by_limit);
            EXPECT_FALSE(header.ends_in_metadata);
            expect_metadata_of(header.metadata, params);
            EXPECT_EQ(tagged_channel_mask(header.metadata, 2), 0x30u);
        }
    }
}

// What the record keeps, whatever the reader shows it afterwards: the frames
// after the metadata, or the bytes past a limit.
TEST(FlacHeaderReader, RecordsNoMoreThanItsLimitAndSaysWhatItLeftOut)
{
    const test_fixtures::FixtureParams params = tagged_params();
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    const size_t metadata_end = test_fixtures::frames_offset(flac);
    // Each picture block is over 9 KiB: a limit inside the first keeps
    // STREAMINFO and the comments and drops both pictures.
    test_fixtures::FixtureParams without_pictures = params;
    without_pictures.pictures.clear();
    const size_t comments_end = test_fixtures::frames_offset(test_fixtures::make_flac(without_pictures));
    const struct {
        const char *name;
        size_t limit;
        bool whole;
        size_t pictures;
    } cases[] = {
        {"LimitAtTheMetadataEnd", metadata_end, true, 2},
        {"LimitInsideThePictures", comments_end + 100, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FlacHeaderReader reader(c.limit);
        read_through(reader, flac, 777);
        const FlacHeader header = reader.header();
        EXPECT_EQ(header.whole, c.whole);
        EXPECT_EQ(header.cut_by_limit, !c.whole);
        EXPECT_FALSE(header.ends_in_metadata);
        EXPECT_EQ(header.signature.state, StreamSignature::State::present)
            << static_cast<int>(header.signature.problem);
        EXPECT_EQ(header.metadata.comments.size(), params.tags.size());
        EXPECT_EQ(header.metadata.pictures.size(), c.pictures);
    }
}

// What the first bytes are, as the words of a failed open tell them. Reads
// that stop inside the metadata (a probe that read only part of a large
// ID3v2 tag) say nothing of where the input ends.
TEST(FlacHeaderReader, TellsWhatTheFirstBytesAre)
{
    const std::vector<uint8_t> flac = test_fixtures::make_flac(tagged_params());
    const size_t metadata_end = test_fixtures::frames_offset(flac);
    const std::vector<uint8_t> cut_in_picture(flac.begin(), flac.begin() + metadata_end - 10);
    std::vector<uint8_t> tagged = id3_tag(1 << 20);
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool ended;  // the reads went on to the input's end
        FlacHeader::Start start;
        bool whole;
        bool ends_in_metadata;
    } cases[] = {
        {"Whole", flac, true, FlacHeader::Start::flac, true, false},
        {"CutInsideAPicture", cut_in_picture, true, FlacHeader::Start::flac, false, true},
        {"ReadsStopInsideAPicture", cut_in_picture, false, FlacHeader::Start::flac, false, false},
        {"CutInsideStreamInfo", std::vector<uint8_t>(flac.begin(), flac.begin() + 20), true,
         FlacHeader::Start::flac, false, true},
        {"ReadsStopInsideALargeId3v2Tag", std::vector<uint8_t>(tagged.begin(), tagged.begin() + (1 << 20)),
         false, FlacHeader::Start::flac, false, false},
        {"NoStreamInfo", test_fixtures::streaminfo_as_padding(flac), true, FlacHeader::Start::flac, false,
         false},
        {"NotFlac", std::vector<uint8_t>(5000, 0x41), true, FlacHeader::Start::not_flac, false, false},
        {"Empty", {}, true, FlacHeader::Start::empty, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FlacHeaderReader reader;
        read_through(reader, c.bytes, 4096, 0, c.ended);
        const FlacHeader header = reader.header();
        EXPECT_EQ(header.start, c.start);
        EXPECT_EQ(header.whole, c.whole);
        EXPECT_EQ(header.ends_in_metadata, c.ends_in_metadata);
        EXPECT_FALSE(header.cut_by_limit);
    }
}

// A copy of the comments that finds no memory, inside libFLAC's callback,
// ends the parse as out of memory: nothing may unwind through libFLAC.
// libFLAC's own array of 2,000 comment entries fits under the bound; the
// reader's list of 2,000 name and value pairs does not.
TEST(FlacHeaderReader, CommentsThatFindNoMemoryEndAsOutOfMemory)
{
    if (!test_fixtures::can_fail_allocations())
        GTEST_SKIP() << "the allocator cannot be replaced here (a sanitizer's, or not glibc's)";
    test_fixtures::FixtureParams params;
    params.samples = 4096;
    for (int i = 0; i < 2000; ++i)
        params.tags.push_back("N=" + std::to_string(i));
    const std::vector<uint8_t> flac = test_fixtures::make_flac(params);
    FlacHeaderReader reader;
    {
        const test_fixtures::FailingAllocations failing(40 << 10);
        read_through(reader, flac, flac.size());
        EXPECT_GT(failing.refused(), 0u);
    }
    const FlacHeader header = reader.header();
    EXPECT_EQ(header.signature.state, StreamSignature::State::unreadable);
    EXPECT_EQ(header.signature.problem, StreamSignature::Problem::out_of_memory);
}

}  // namespace
