// Hostile and damaged files through the whole host path: open, read every
// packet through the codec, seek, read again, close. Whatever the bytes, the
// host must get a clean failure or audio; audio from a damaged copy of a
// fixture must be a prefix of the fixture's own PCM (frames are CRC-checked,
// so nothing made up may come out). Sanitizer builds run the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "flac_edit.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;

FixtureParams small_params()
{
    FixtureParams params;
    params.samples = 20000;
    params.blocksize = 1152;
    params.tags = {"TITLE=hostile", "ARTIST=fixture"};
    return params;
}

const test_fixtures::EncodedFixture &fixture()
{
    static const test_fixtures::EncodedFixture f(small_params());
    return f;
}

using namespace test_fixtures::streaminfo;

std::vector<uint8_t> patched_streaminfo(test_fixtures::StreamInfoField field, uint64_t value)
{
    return test_fixtures::patched_streaminfo(fixture().flac, field, value);
}

// Both block sizes of STREAMINFO set to `blocksize`.
std::vector<uint8_t> with_block_sizes(uint64_t blocksize)
{
    return test_fixtures::patched_streaminfo(patched_streaminfo(kMinBlocksize, blocksize), kMaxBlocksize,
                                             blocksize);
}

std::vector<uint8_t> with_vorbis_comment(const std::vector<uint8_t> &block_body, bool last = false)
{
    // The fixture's own blocks stay; this one goes right after STREAMINFO.
    std::vector<uint8_t> bytes = fixture().flac;
    std::vector<uint8_t> header = {
        static_cast<uint8_t>((last ? 0x80 : 0) | 4), static_cast<uint8_t>(block_body.size() >> 16),
        static_cast<uint8_t>(block_body.size() >> 8), static_cast<uint8_t>(block_body.size())};
    header.insert(header.end(), block_body.begin(), block_body.end());
    bytes.insert(bytes.begin() + test_fixtures::kStreamInfoOffset + test_fixtures::kStreamInfoBytes,
                 header.begin(), header.end());
    return bytes;
}

struct HostileCase {
    const char *name;
    std::function<std::vector<uint8_t>()> make;
    // Whatever audio comes out must be a prefix of the fixture's PCM.
    bool audio_from_fixture;
};

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<HostileCase> hostile_cases()
{
    return {
        {"zero_length", [] { return std::vector<uint8_t>(); }, true},
        {"signature_alone",
         [] {
             return std::vector<uint8_t>{'f', 'L', 'a', 'C'};
         },
         true},
        {"streaminfo_cut_in_the_middle",
         [] {
             return std::vector<uint8_t>(fixture().flac.begin(),
                                         fixture().flac.begin() + test_fixtures::kStreamInfoOffset + 17);
         },
         true},
        {"random_after_signature",
         [] {
             std::vector<uint8_t> bytes = random_bytes(6000, 7);
             std::copy_n("fLaC", 4, bytes.begin());
             return bytes;
         },
         false},
        {"block_length_past_the_end",
         [] {
             std::vector<uint8_t> bytes = fixture().flac;
             bytes[5] = bytes[6] = bytes[7] = 0xff;
             return bytes;
         },
         true},
        {"sample_rate_0", [] { return patched_streaminfo(kSampleRate, 0); }, true},
        {"sample_rate_mismatch", [] { return patched_streaminfo(kSampleRate, 48000); }, true},
        {"channels_mismatch", [] { return patched_streaminfo(kChannelsLessOne, 7); }, true},
        {"depth_says_8_frames_are_16", [] { return patched_streaminfo(kBitsPerSampleLessOne, 7); }, true},
        {"block_sizes_0", [] { return with_block_sizes(0); }, true},
        {"block_sizes_65535", [] { return with_block_sizes(65535); },
         // A fixed block size of 65,535 puts frame n at sample n x 65,535:
         // libFLAC fills the gaps it sees with silence.
         false},
        {"total_samples_beyond_the_audio", [] { return patched_streaminfo(kTotalSamples, 1u << 30); }, true},
        {"vorbis_comment_vendor_length_absurd",
         [] {
             return with_vorbis_comment({0xff, 0xff, 0xff, 0xff, 'x', 0, 0, 0, 0});
         },
         true},
        {"vorbis_comment_count_absurd",
         [] {
             return with_vorbis_comment({0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 5, 0, 0, 0, 'A', '=', 'b'});
         },
         true},
        {"vorbis_comment_entry_length_absurd",
         [] {
             return with_vorbis_comment({0, 0, 0, 0, 1, 0, 0, 0, 0xf0, 0xff, 0xff, 0xff, 'A', '=', 'b'});
         },
         true},
        {"vorbis_comment_block_empty", [] { return with_vorbis_comment({}); }, true},
        {"frames_overwritten_with_noise",
         [] {
             std::vector<uint8_t> bytes = fixture().flac;
             const std::vector<uint8_t> noise = random_bytes(bytes.size() / 3, 11);
             std::copy(noise.begin(), noise.end(), bytes.begin() + static_cast<long>(bytes.size() / 3));
             return bytes;
         },
         true},
        {"one_flipped_bit_every_501_bytes",
         [] {
             std::vector<uint8_t> bytes = fixture().flac;
             for (size_t i = 600; i < bytes.size(); i += 501)
                 bytes[i] ^= 0x10;
             return bytes;
         },
         true},
    };
}

// Reads what the file gives, seeks (back to the start, to the middle, past
// the end, negative) and reads again. The audio of the first pass.
std::vector<uint8_t> drive_like_a_host(FlacSession &session, bool *opened)
{
    *opened = session.open_result() == 0;
    if (!*opened)
        return {};
    const std::vector<uint8_t> first_pass = session.read_to_end();
    const int64_t targets[] = {0, 90000, 90000 * 3600LL, -90000, INT64_MAX, INT64_MIN};
    for (int64_t target : targets) {
        av_seek_frame(session.context(), 0, target, 0);
        std::vector<uint8_t> ignored;
        for (int i = 0; i < 4 && session.read_packet(ignored).ok(); ++i) {
        }
        int64_t position = target;
        session.context()->iformat->read_timestamp(session.context(), 0, &position, 0);
    }
    return first_pass;
}

bool is_prefix(const std::vector<uint8_t> &part, const std::vector<uint8_t> &whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(HostileFiles, FailCleanlyOrDecodeTheTruth)
{
    for (const HostileCase &c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        FlacSession session(c.make());
        bool opened = false;
        const std::vector<uint8_t> audio = drive_like_a_host(session, &opened);
        if (c.audio_from_fixture) {
            EXPECT_TRUE(is_prefix(audio, fixture().expected)) << audio.size() << " bytes decoded";
        }
    }
}

TEST(HostileFiles, EmptyAndSignatureOnlyFilesDoNotOpen)
{
    for (const std::vector<uint8_t> &bytes :
         {std::vector<uint8_t>(), std::vector<uint8_t>{'f', 'L', 'a', 'C'}}) {
        FlacSession session(bytes);
        EXPECT_LT(session.open_result(), 0);
    }
}

TEST(HostileFiles, FramesContradictingStreaminfoGiveNoAudio)
{
    const struct {
        test_fixtures::StreamInfoField field;
        uint64_t value;
    } contradictions[] = {{kSampleRate, 48000}, {kChannelsLessOne, 0}, {kBitsPerSampleLessOne, 7}};
    for (const auto &c : contradictions) {
        SCOPED_TRACE(c.field.bit);
        FlacSession session(patched_streaminfo(c.field, c.value));
        ASSERT_EQ(session.open_result(), 0);
        PacketRead last;
        EXPECT_TRUE(session.read_to_end(&last).empty());
        // Not the end of the stream: a frame the decoder will not take.
        EXPECT_EQ(last, PacketRead::failed(AVERROR_NOTSUPP));
    }
}

// A file cut anywhere: every opened prefix decodes to a prefix of the audio,
// and the whole file decodes to all of it.
TEST(HostileFiles, TruncatedAtManyOffsets)
{
    const std::vector<uint8_t> &flac = fixture().flac;
    for (size_t cut = 0; cut <= flac.size(); cut += 997) {
        SCOPED_TRACE(cut);
        FlacSession session(std::vector<uint8_t>(flac.begin(), flac.begin() + static_cast<long>(cut)));
        bool opened = false;
        const std::vector<uint8_t> audio = drive_like_a_host(session, &opened);
        EXPECT_TRUE(is_prefix(audio, fixture().expected)) << audio.size();
    }
    FlacSession whole(flac);
    EXPECT_EQ(whole.read_to_end(), fixture().expected);
}

// Depths the plug-in does not produce open (the stream can be described) but
// yield no packet.
TEST(HostileFiles, UnsupportedDepthsOpenButGiveNoAudio)
{
    for (unsigned bits : {12u, 20u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        FixtureParams params;
        params.bits_per_sample = bits;
        params.samples = 3000;
        params.blocksize = 1024;
        FlacSession session(test_fixtures::make_flac(params));
        ASSERT_EQ(session.open_result(), 0);
        EXPECT_EQ(session.context()->bit_rate, static_cast<int>(44100 * bits * 2));
        PacketRead last;
        EXPECT_TRUE(session.read_to_end(&last).empty());
        EXPECT_EQ(last, PacketRead::failed(AVERROR_NOTSUPP));
    }
}

}  // namespace
