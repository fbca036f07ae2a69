// Header, packets and close through the host runtime: streams encoded here
// from known PCM come out of the format and the codec sample for sample.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "ffmpeg_api.h"
#include "flac_edit.h"
#include "flac_fixture.h"
#include "flac_session.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;
using test_fixtures::FixtureParams;

struct DecodeCase {
    const char *what;
    FixtureParams params;
};
using test_fixtures::operator<<;
using test_fixtures::params_of;
using test_fixtures::unknown_total;

const DecodeCase kDecodeCases[] = {
    {"stereo_16", params_of(2, 16, 44100, 4096, 30000)},
    {"mono_16", params_of(1, 16, 44100, 4096, 30000)},
    {"mono_8", params_of(1, 8, 44100, 1152, 20000)},
    {"stereo_8", params_of(2, 8, 44100, 4608, 20000)},
    {"six_channels_16", params_of(6, 16, 44100, 1024, 10000)},
    {"eight_channels_16", params_of(8, 16, 44100, 4096, 10000)},
    {"eight_channels_8", params_of(8, 8, 44100, 2048, 10000)},
    {"blocksize_16", params_of(2, 16, 44100, 16, 3000)},
    {"blocksize_65535", params_of(2, 16, 44100, 65535, 140000)},
    {"blocksize_65535_mono_8", params_of(1, 8, 44100, 65535, 70000)},
    {"blocksize_65535_8_channels", params_of(8, 16, 44100, 65535, 70000)},
    {"one_full_frame", params_of(2, 16, 44100, 4096, 4096)},
    {"one_short_frame", params_of(2, 16, 44100, 4096, 100)},
    {"one_sample", params_of(1, 16, 44100, 4096, 1)},
    {"many_frames", params_of(2, 16, 44100, 192, 50000)},
    {"total_samples_unknown", unknown_total(params_of(2, 16, 44100, 4096, 30000))},
    {"total_samples_unknown_8", unknown_total(params_of(1, 8, 44100, 1152, 10000))},
};

class WholeStreamDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(WholeStreamDecode, PacketsThroughTheCodecEqualTheSourcePcm)
{
    const DecodeCase &c = GetParam();
    FixtureParams params = c.params;
    params.compression_level = 1;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 7);
    FlacSession session(test_fixtures::encode_flac(params, pcm));
    ASSERT_EQ(session.open_result(), 0);

    PacketRead last_result;
    std::vector<int> sizes;
    const std::vector<uint8_t> out = session.read_to_end(&last_result, &sizes);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, params.bits_per_sample);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << (std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                     out.begin());
    EXPECT_EQ(last_result, PacketRead::failed(-1));

    // One frame per packet, a whole block's worth, only the last one shorter;
    // a frame larger than a host's audio buffer leaves in pieces of whole
    // samples that fill the buffer, the frame's rest last.
    const int sample_bytes = params.channels * (params.bits_per_sample / 8);
    const int frame_bytes = static_cast<int>(params.blocksize) * sample_bytes;
    const int piece_bytes = std::min(frame_bytes, AVCODEC_MAX_AUDIO_FRAME_SIZE / sample_bytes * sample_bytes);
    ASSERT_FALSE(sizes.empty());
    size_t i = 0;
    for (int frame_left = frame_bytes; i + 1 < sizes.size(); ++i) {
        ASSERT_LE(sizes[i], AVCODEC_MAX_AUDIO_FRAME_SIZE) << "packet " << i;
        ASSERT_EQ(sizes[i], std::min(piece_bytes, frame_left)) << "packet " << i;
        frame_left -= sizes[i];
        if (frame_left == 0)
            frame_left = frame_bytes;
    }
    EXPECT_LE(sizes.back(), piece_bytes);
    EXPECT_EQ(sizes.back() % sample_bytes, 0);

    // Past the end, reading keeps failing without a seek.
    std::vector<uint8_t> more;
    EXPECT_EQ(session.read_packet(more), PacketRead::failed(-1));
    EXPECT_EQ(session.read_packet(more), PacketRead::failed(-1));
    EXPECT_TRUE(more.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeStreamDecode, testing::ValuesIn(kDecodeCases),
                         test_fixtures::CaseName());

TEST(DemuxHeader, DescribesOneAudioStream)
{
    FixtureParams params;
    params.samples = 441000;
    params.compression_level = 0;
    FlacSession session(test_fixtures::make_flac(params));
    ASSERT_EQ(session.open_result(), 0);
    AVFormatContext *ctx = session.context();
    ASSERT_EQ(ctx->nb_streams, 1u);
    AVStream *st = ctx->streams[0];
    EXPECT_EQ(st->codec->codec_type, CODEC_TYPE_AUDIO);
    EXPECT_EQ(codec_id_of(&st->codec->codec_id), 0xA0464C44u);
    EXPECT_EQ(st->need_parsing, AVSTREAM_PARSE_FULL);
    EXPECT_EQ(st->codec->bits_per_sample, 16);
    EXPECT_EQ(st->codec->sample_fmt, SAMPLE_FMT_S16);
    EXPECT_EQ(memcmp(st->codec->codec_name, "flac", 4), 0);
    // No terminator is written: the host's zero fill ends the name.
    EXPECT_EQ(st->codec->codec_name[4], '\0');
    EXPECT_EQ(st->codec->channels, 2);
    EXPECT_EQ(st->codec->sample_rate, 44100);
    EXPECT_EQ(st->id, 1);
    EXPECT_EQ(st->start_time, 0);
    // The time base stays as the host made it.
    EXPECT_EQ(st->time_base.num, 1);
    EXPECT_EQ(st->time_base.den, 90000);
    EXPECT_EQ(ctx->duration, 10000000);
    EXPECT_EQ(ctx->bit_rate, 1411200);
    // The stream's codec is the plug-in's.
    EXPECT_EQ(avcodec_find_decoder(codec_id_argument(codec_id_of(&st->codec->codec_id))),
              &flac_audio_decoder);
}

// What players read off the stream: the depth (the packet layout), S16 as
// the codec's output either way, the codec's bit rate, and the length in the
// stream's time base when STREAMINFO declares it.
TEST(DemuxHeader, StreamCarriesDepthBitRateAndDuration)
{
    const struct {
        unsigned channels;
        unsigned bits_per_sample;
        unsigned sample_rate;
        bool total_declared;
        int bit_rate;
        int64_t duration;  // in 1/90,000 s
    } cases[] = {
        {1, 8, 22050, true, 176400, 20408},
        {2, 16, 44100, true, 1411200, 10204},
        {2, 16, 48000, false, 1536000, AV_NOPTS_VALUE},
    };
    for (const auto &c : cases) {
        FixtureParams params =
            test_fixtures::params_of(c.channels, c.bits_per_sample, c.sample_rate, 4096, 5000);
        params.rewrite_streaminfo = c.total_declared;
        FlacSession session(test_fixtures::make_flac(params));
        ASSERT_EQ(session.open_result(), 0);
        const AVStream *st = session.stream();
        const std::string what =
            std::to_string(c.bits_per_sample) + " bits at " + std::to_string(c.sample_rate);
        EXPECT_EQ(st->codec->bits_per_sample, static_cast<int>(c.bits_per_sample)) << what;
        EXPECT_EQ(st->codec->sample_fmt, SAMPLE_FMT_S16) << what;
        EXPECT_EQ(st->codec->bit_rate, c.bit_rate) << what;
        EXPECT_EQ(st->codec->bit_rate, session.context()->bit_rate) << what;
        EXPECT_EQ(st->duration, c.duration) << what;
        // frame_size and block_align are the codec's to declare.
        EXPECT_EQ(st->codec->frame_size, 0);
        EXPECT_EQ(st->codec->block_align, 0);
    }
}

struct DurationCase {
    FixtureParams params;
    int64_t duration;
    int bit_rate;
};

TEST(DemuxHeader, DurationTruncatesToMicrosecondsAndBitRateMultiplies)
{
    const DurationCase cases[] = {
        {params_of(1, 16, 44100, 4096, 441000), 10000000, 705600},
        // 27,994,716.55 microseconds: truncated, not rounded.
        {params_of(1, 16, 44100, 4096, 1234567), 27994716, 705600},
        {unknown_total(params_of(2, 16, 44100, 4096, 30000)), 0, 1411200},
        {params_of(1, 8, 8000, 4096, 8000), 1000000, 64000},
        {params_of(2, 16, 96000, 4096, 96001), 1000010, 3072000},
    };
    for (const DurationCase &c : cases) {
        FixtureParams params = c.params;
        params.compression_level = 0;
        FlacSession session(test_fixtures::make_flac(params));
        ASSERT_EQ(session.open_result(), 0) << params.samples << " samples";
        EXPECT_EQ(session.context()->duration, c.duration)
            << params.samples << " samples at " << params.sample_rate;
        EXPECT_EQ(session.context()->bit_rate, c.bit_rate)
            << params.samples << " samples at " << params.sample_rate;
    }
}

TEST(DemuxHeader, SampleRateZeroGivesTheMostNegativeDurationAndNoBitRate)
{
    FixtureParams params;
    params.samples = 5000;
    FlacSession session(test_fixtures::patched_streaminfo(test_fixtures::make_flac(params),
                                                          test_fixtures::streaminfo::kSampleRate, 0));
    ASSERT_EQ(session.open_result(), 0);
    EXPECT_EQ(session.context()->duration, INT64_MIN);
    EXPECT_EQ(session.context()->bit_rate, 0);
    EXPECT_EQ(session.stream()->codec->sample_rate, 0);
    EXPECT_EQ(session.stream()->codec->channels, 2);
}

TEST(DemuxHeader, StreamWithoutStreaminfoIsRefused)
{
    // The STREAMINFO block turned into padding of the same length: libFLAC
    // reads on, but nothing describes the stream.
    FixtureParams params;
    params.samples = 5000;
    const std::vector<uint8_t> bytes = test_fixtures::make_flac(params);
    ASSERT_EQ(bytes[4] & 0x7F, 0);
    FlacSession session(test_fixtures::streaminfo_as_padding(bytes));
    EXPECT_LT(session.open_result(), 0);
    EXPECT_EQ(session.context(), nullptr);
}

TEST(DemuxHeader, FilesTheDecoderCannotOpenAreRefusedAndReleased)
{
    // Each of these fails in the header reader after the byte source and the
    // decoder were built; the header reader releases both (ASan's leak check
    // sees it otherwise).
    FixtureParams params;
    params.samples = 5000;
    const std::vector<uint8_t> good = test_fixtures::make_flac(params);
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {'f', 'L', 'a', 'C'},
        std::vector<uint8_t>(good.begin(), good.begin() + 20),
        std::vector<uint8_t>(3000, 0x42),
    };
    for (const auto &bytes : files) {
        FlacSession session(bytes);
        EXPECT_LT(session.open_result(), 0) << bytes.size() << " bytes";
        EXPECT_EQ(session.context(), nullptr);
    }
}

// A real host never calls read_close after a failed read_header: it frees
// the private record and closes the file. Whatever the header reader built
// is released by the header reader itself, and the record is left empty, so
// a host that does call close stays safe. (ASan's leak check sees a leak.)
TEST(DemuxHeader, AFailedHeaderReadReleasesWhatItBuiltWithoutAClose)
{
    plugin_test::plugin_registration();
    FixtureParams params;
    params.samples = 5000;
    const std::vector<uint8_t> good = test_fixtures::make_flac(params);
    const std::vector<uint8_t> without_streaminfo = test_fixtures::streaminfo_as_padding(good);
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {'f', 'L', 'a', 'C'},
        std::vector<uint8_t>(good.begin(), good.begin() + 20),
        std::vector<uint8_t>(3000, 0x42),
        without_streaminfo,
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string name = test_fixtures::register_memory_file(files[i]);
        auto ctx = std::make_unique<AVFormatContext>();
        ASSERT_EQ(url_fopen(&ctx->pb, name.c_str(), URL_RDONLY), 0);
        ctx->priv_data = av_mallocz(static_cast<unsigned>(flac_stream_decore_format.priv_data_size));
        ASSERT_NE(ctx->priv_data, nullptr);
        AVFormatParameters parameters{};
        EXPECT_LT(flac_stream_decore_format.read_header(ctx.get(), &parameters), 0);
        const flac_format_priv_s *record = static_cast<const flac_format_priv_s *>(ctx->priv_data);
        EXPECT_EQ(record->decore, nullptr);
        EXPECT_EQ(record->io, nullptr);
        EXPECT_EQ(ctx->nb_streams, 0u);
        if (i % 2 == 1) {
            EXPECT_EQ(flac_stream_decore_format.read_close(ctx.get()), 0);
        }
        // What the host does then.
        av_free(ctx->priv_data);
        url_fclose(&ctx->pb);
        test_fixtures::unregister_memory_file(name);
    }
}

TEST(DemuxClose, ReleasesWhateverTheRecordHolds)
{
    plugin_test::plugin_registration();
    const std::string name = test_fixtures::register_memory_file(std::vector<uint8_t>(100, 0));
    auto ctx = std::make_unique<AVFormatContext>();
    ASSERT_EQ(url_fopen(&ctx->pb, name.c_str(), URL_RDONLY), 0);

    flac_format_priv_s priv{};
    ctx->priv_data = &priv;
    EXPECT_EQ(flac_stream_decore_format.read_close(ctx.get()), 0);

    // A header read that stopped after the byte source: no decoder to finish.
    priv.io = new flac_io(&ctx->pb, 0);
    EXPECT_EQ(flac_stream_decore_format.read_close(ctx.get()), 0);

    // Decoder and byte source, the decoder never opened.
    priv.io = new flac_io(&ctx->pb, 0);
    priv.decore = new flac_decore(priv.io);
    EXPECT_EQ(flac_stream_decore_format.read_close(ctx.get()), 0);

    url_fclose(&ctx->pb);
    test_fixtures::unregister_memory_file(name);
}

TEST(DemuxPackets, StreamWithoutAudioFramesEndsAtTheFirstRead)
{
    FixtureParams params;
    params.samples = 0;
    FlacSession session(test_fixtures::make_flac(params));
    ASSERT_EQ(session.open_result(), 0);
    EXPECT_EQ(session.context()->duration, 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(session.read_packet(out), PacketRead::failed(-1));
    EXPECT_EQ(session.read_packet(out), PacketRead::failed(-1));
    EXPECT_TRUE(out.empty());
}

TEST(DemuxPackets, OnlyTheFirstReadAfterTheHeaderReportsErrors)
{
    FixtureParams params;
    params.samples = 20000;
    FlacSession session(test_fixtures::make_flac(params));
    ASSERT_EQ(session.open_result(), 0);
    EXPECT_EQ(session.priv()->first_packet, 1);
    EXPECT_FALSE(session.decoder()->suppress_errors_);
    std::vector<uint8_t> out;
    ASSERT_TRUE(session.read_packet(out).ok());
    EXPECT_EQ(session.priv()->first_packet, 0);
    EXPECT_FALSE(session.decoder()->suppress_errors_);
    ASSERT_TRUE(session.read_packet(out).ok());
    EXPECT_TRUE(session.decoder()->suppress_errors_);
}

TEST(DemuxPackets, ReadsThroughShortHostReads)
{
    FixtureParams params;
    params.samples = 20000;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 3);
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data = test_fixtures::encode_flac(params, pcm);
    file->max_read = 7;
    FlacSession session(file);
    ASSERT_EQ(session.open_result(), 0);
    EXPECT_TRUE(session.read_to_end() == test_fixtures::expected_pcm_bytes(pcm, 16));
}

TEST(DemuxPackets, DamagedFrameEndsReadingWithTheEarlierPacketsIntact)
{
    FixtureParams params;
    params.samples = 40000;
    params.blocksize = 1024;
    const std::vector<int32_t> pcm = test_fixtures::make_pcm(params, 5);
    std::vector<uint8_t> bytes = test_fixtures::encode_flac(params, pcm);
    // Scramble a stretch in the middle of the frames.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] ^= 0xA5;
    FlacSession session(bytes);
    ASSERT_EQ(session.open_result(), 0);
    PacketRead last_result;
    const std::vector<uint8_t> out = session.read_to_end(&last_result);
    const std::vector<uint8_t> expected = test_fixtures::expected_pcm_bytes(pcm, 16);
    // Damaged data is no end of the stream: the reader says so.
    EXPECT_EQ(last_result, PacketRead::failed(AVERROR_INVALIDDATA));
    ASSERT_LT(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
    std::vector<uint8_t> more;
    EXPECT_EQ(session.read_packet(more), PacketRead::failed(AVERROR_INVALIDDATA));
    EXPECT_TRUE(more.empty());
}

}  // namespace
