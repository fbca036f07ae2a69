// An 8-bit stream as a player of this generation plays it: packets from the
// demuxer decoded by avcodec_decode_audio2 into the 192,000-byte buffer of a
// decoder context the player opened itself, copying only the stream's
// channels, rate and depth (block_align stays 0), and read as signed 16-bit.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "flac_fixture.h"
#include "flac_session.h"
#include "reference_decoder.h"

namespace {

using plugin_test::FlacSession;
using plugin_test::PacketRead;

struct EightBitCase {
    const char *what;
    unsigned channels;
    unsigned blocksize;
    uint64_t samples;
};

using test_fixtures::operator<<;

const EightBitCase kEightBitCases[] = {
    {"mono", 1, 4096, 30000},
    {"stereo", 2, 4608, 30000},
    {"mono of 65,535-sample frames", 1, 65535, 3 * 65535 + 100},
    {"stereo of 65,535-sample frames", 2, 65535, 2 * 65535 + 7},
};

// The player's own decoder context over the plug-in's codec.
class PlayerDecoder {
public:
    explicit PlayerDecoder(const AVStream *st)
    {
        ctx_ = avcodec_alloc_context();
        ctx_->codec_type = CODEC_TYPE_AUDIO;
        set_codec_id(&ctx_->codec_id, codec_id_of(&st->codec->codec_id));
        ctx_->channels = st->codec->channels;
        ctx_->sample_rate = st->codec->sample_rate;
        ctx_->bits_per_sample = st->codec->bits_per_sample;
        AVCodec *codec = avcodec_find_decoder(codec_id_argument(codec_id_of(&ctx_->codec_id)));
        open_ = codec != nullptr && avcodec_open(ctx_, codec) == 0;
    }
    ~PlayerDecoder()
    {
        if (open_)
            avcodec_close(ctx_);
        av_free(ctx_);
    }
    PlayerDecoder(const PlayerDecoder &) = delete;
    PlayerDecoder &operator=(const PlayerDecoder &) = delete;

    bool is_open() const { return open_; }
    const AVCodecContext *context() const { return ctx_; }

    // The whole packet, call after call, as the player's loop feeds it.
    bool decode(std::vector<uint8_t> packet, std::vector<int16_t> &out)
    {
        uint8_t *data = packet.data();
        int left = static_cast<int>(packet.size());
        while (left > 0) {
            int size = static_cast<int>(buffer_.size() * sizeof(int16_t));
            const int used = avcodec_decode_audio2(ctx_, buffer_.data(), &size, data, left);
            if (used <= 0 || size < 0 || size > AVCODEC_MAX_AUDIO_FRAME_SIZE || size % 2 != 0)
                return false;
            out.insert(out.end(), buffer_.begin(), buffer_.begin() + size / 2);
            data += used;
            left -= used;
        }
        return true;
    }

private:
    AVCodecContext *ctx_ = nullptr;
    bool open_ = false;
    std::vector<int16_t> buffer_ = std::vector<int16_t>(AVCODEC_MAX_AUDIO_FRAME_SIZE / sizeof(int16_t));
};

class EightBitPlayback : public testing::TestWithParam<EightBitCase> {};

TEST_P(EightBitPlayback, IsTheGenerationsSigned16BitOfLibflacsDecode)
{
    const EightBitCase &c = GetParam();
    const std::vector<uint8_t> flac =
        test_fixtures::make_flac(test_fixtures::params_of(c.channels, 8, 22050, c.blocksize, c.samples));

    // libFLAC's own decode, as the unsigned bytes of the packet layout.
    test_fixtures::ReferenceDecoder reference(flac);
    std::vector<uint8_t> unsigned_bytes;
    for (const test_fixtures::DecodeStep &step : reference.decode_steps())
        unsigned_bytes.insert(unsigned_bytes.end(), step.pcm.begin(), step.pcm.end());
    ASSERT_FALSE(reference.failed);
    ASSERT_EQ(unsigned_bytes.size(), c.samples * c.channels);

    FlacSession session(flac);
    ASSERT_EQ(session.open_result(), 0);
    PlayerDecoder player(session.stream());
    ASSERT_TRUE(player.is_open());
    EXPECT_EQ(player.context()->sample_fmt, SAMPLE_FMT_S16);

    std::vector<uint8_t> host_bytes;  // what the host side hands its tools
    std::vector<int16_t> played;
    int packets = 0;
    PacketRead result;
    while ((result = session.read_packet(host_bytes)).ok()) {
        ++packets;
        // Widened, one packet always fits the host's buffer.
        EXPECT_LE(session.last_packet().size(), 96000u) << "packet " << packets;
        ASSERT_TRUE(player.decode(session.last_packet(), played)) << "packet " << packets;
    }
    EXPECT_EQ(result, PacketRead::failed(-1));
    if (c.blocksize == 65535) {
        EXPECT_GT(packets, static_cast<int>(c.samples / 65535));
    }

    ASSERT_EQ(played.size(), unsigned_bytes.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], (unsigned_bytes[i] - 128) * 256) << "sample value " << i;
    // The host side narrows back to exactly the bytes it always wrote.
    EXPECT_TRUE(host_bytes == unsigned_bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, EightBitPlayback, testing::ValuesIn(kEightBitCases),
                         test_fixtures::CaseName());

}  // namespace
