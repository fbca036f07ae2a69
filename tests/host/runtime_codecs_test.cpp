// Codec registry and the calls that drive a decoder.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "libavcodec/avcodec.h"

namespace {

// Registers three fake codecs under this one id and checks how the runtime finds, opens, runs and
// closes them. The callbacks write what they observe to the global codec_log, and the tests read
// it back to learn what the runtime did around a call. The RuntimeCodecs fixture registers the
// records in a fixed order and resets the log before a test. The last two tests cover the audio
// buffer size and frame allocation and need no codec.
const CodecID test_codec_id = static_cast<CodecID>(0x7E570001);
// Size of the private area the runtime allocates for the codec; test_init checks and then
// overwrites exactly this many bytes.
const int test_priv_size = 24;
const int failing_sample_rate = -1;  // init refuses a context with this rate

// Kept in a global because the callbacks receive no pointer to the test.
struct CodecLog {
    int init_calls = 0;
    bool init_saw_zeroed_priv = false;
    int decode_calls = 0;
    int close_calls = 0;
    bool close_saw_priv = false;
};

CodecLog codec_log;

int test_init(AVCodecContext *avctx)
{
    codec_log.init_calls++;
    const std::vector<uint8_t> zeros(test_priv_size, 0);
    codec_log.init_saw_zeroed_priv = avctx->priv_data && memcmp(avctx->priv_data, zeros.data(), zeros.size()) == 0;
    // Refusing before the frame is allocated leaves only the runtime's own private data to
    // release.
    if (avctx->sample_rate == failing_sample_rate)
        return -77;
    // Dirties the memory, so a later open that reused it without clearing would fail the zero
    // check above.
    memset(avctx->priv_data, 0xcc, test_priv_size);
    // test_close does not free this frame; the runtime has to, and the open and close test checks
    // that the pointer is null afterwards.
    avctx->coded_frame = avcodec_alloc_frame();
    return 0;
}

// Copies the packet through, like a PCM pass-through.
int test_decode(AVCodecContext *, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    codec_log.decode_calls++;
    // The copy has no bound of its own. It relies on avcodec_decode_audio having turned away
    // negative sizes and packets above the capacity.
    memcpy(outdata, buf, static_cast<size_t>(buf_size));
    *outdata_size = buf_size;
    return buf_size;
}

int test_close(AVCodecContext *avctx)
{
    codec_log.close_calls++;
    // Shows whether the private data still exists when the codec's close runs, since a codec may
    // need it to clean up.
    codec_log.close_saw_priv = avctx->priv_data != nullptr;
    return 0;
}

// Does nothing; it gives encoder_only an encode callback while its decode stays null.
int test_encode(AVCodecContext *, uint8_t *, int, void *) { return 0; }

// Fields not set here stay zero, so a codec built without a decode callback can be told apart by
// its null pointer.
AVCodec audio_codec(const char *name, int priv_data_size, int (*init)(AVCodecContext *),
                    int (*close)(AVCodecContext *),
                    int (*decode)(AVCodecContext *, void *, int *, uint8_t *, int),
                    int (*encode)(AVCodecContext *, uint8_t *, int, void *) = nullptr)
{
    AVCodec codec = {};
    codec.name = name;
    codec.type = CODEC_TYPE_AUDIO;
    codec.id = test_codec_id;
    codec.priv_data_size = priv_data_size;
    codec.init = init;
    codec.close = close;
    codec.decode = decode;
    codec.encode = encode;
    return codec;
}

// An encoder with the same id, registered first: the decoder lookup must skip it.
AVCodec encoder_only = audio_codec("runtime_test_encoder", 0, nullptr, nullptr, nullptr, test_encode);
// The records have static storage because the registry hands back pointers to these very objects,
// long after a single test has ended.
AVCodec decoder = audio_codec("runtime_test_decoder", test_priv_size, test_init, test_close, test_decode);
AVCodec second_decoder = audio_codec("runtime_test_decoder_2", 0, nullptr, nullptr, test_decode);

class RuntimeCodecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters, since lookup takes the first match. The records stay registered between
        // tests, so this also registers them repeatedly.
        register_avcodec(&encoder_only);
        register_avcodec(&decoder);
        register_avcodec(&second_decoder);
        codec_log = CodecLog();
    }
};

TEST_F(RuntimeCodecs, FindsTheFirstDecoderOfAnId)
{
    register_avcodec(&decoder);  // again: must not move or loop
    EXPECT_EQ(avcodec_find_decoder(test_codec_id), &decoder);
    EXPECT_EQ(avcodec_find_decoder(static_cast<CodecID>(0x7E570002)), nullptr);
    std::vector<AVCodec *> order;
    for (AVCodec *c = av_codec_next(nullptr); c; c = av_codec_next(c)) {
        // Other codecs may be registered too, so the walk keeps just these three and compares
        // their relative order.
        if (c == &encoder_only || c == &decoder || c == &second_decoder)
            order.push_back(c);
    }
    EXPECT_EQ(order, (std::vector<AVCodec *>{&encoder_only, &decoder, &second_decoder}));
}

TEST_F(RuntimeCodecs, OpenAndCloseManageThePrivateData)
{
    AVCodecContext ctx = {};
    ASSERT_EQ(avcodec_open(&ctx, &decoder), 0);
    EXPECT_TRUE(codec_log.init_saw_zeroed_priv);
    EXPECT_EQ(ctx.codec, &decoder);
    EXPECT_NE(ctx.coded_frame, nullptr);
    // The refused second open must leave the first intact: the close that follows still succeeds
    // and calls the codec once.
    EXPECT_EQ(avcodec_open(&ctx, &decoder), AVERROR(EINVAL));  // already open
    EXPECT_EQ(avcodec_close(&ctx), 0);
    EXPECT_EQ(codec_log.close_calls, 1);
    EXPECT_TRUE(codec_log.close_saw_priv);
    EXPECT_EQ(ctx.priv_data, nullptr);
    EXPECT_EQ(ctx.coded_frame, nullptr);
    // Open again after a close: priv_data is zero-filled anew.
    ASSERT_EQ(avcodec_open(&ctx, &decoder), 0);
    EXPECT_TRUE(codec_log.init_saw_zeroed_priv);
    EXPECT_EQ(avcodec_close(&ctx), 0);
}

TEST_F(RuntimeCodecs, FailedInitReturnsItsErrorAndFreesPrivateData)
{
    AVCodecContext ctx = {};
    ctx.sample_rate = failing_sample_rate;
    // The codec's own code comes back unchanged, and the context is left without codec or private
    // data.
    EXPECT_EQ(avcodec_open(&ctx, &decoder), -77);
    EXPECT_EQ(codec_log.init_calls, 1);
    EXPECT_EQ(ctx.priv_data, nullptr);
    EXPECT_EQ(ctx.codec, nullptr);
}

// capacity is passed in through frame_size, and expected_written is what the same variable must
// hold afterwards.
struct DecodeCase {
    int capacity;
    int packet_size;
    int expected;
    int expected_written;
    bool reaches_codec;
};

const DecodeCase decode_cases[] = {
    {100, 100, 100, 100, true},
    {100, 37, 37, 37, true},
    {100, 0, 0, 0, true},
    {100, 101, AVERROR_INVALIDDATA, 0, false},
    {0, 1, AVERROR_INVALIDDATA, 0, false},
    {100, -1, AVERROR_INVALIDDATA, 0, false},
};

// A packet exactly as large as the capacity is accepted, and one of size 0 still reaches the
// codec. 101 bytes into 100, or a negative size, is refused with nothing written.
TEST_F(RuntimeCodecs, DecodeAudioRefusesPacketsLargerThanTheCapacity)
{
    AVCodecContext ctx = {};
    ASSERT_EQ(avcodec_open(&ctx, &decoder), 0);
    for (const DecodeCase &tc : decode_cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << tc.capacity << ", packet " << tc.packet_size);
        codec_log.decode_calls = 0;
        // Larger than the biggest row and filled with i + 1, so byte 100 is 101 and byte 0 is 1.
        // Neither equals the guard value 0x55, and an overrun would be seen.
        std::vector<uint8_t> packet(200);
        for (size_t i = 0; i < packet.size(); i++)
            packet[i] = static_cast<uint8_t>(i + 1);
        // One guard byte after the capacity shows a write past it.
        std::vector<int16_t> samples(static_cast<size_t>(tc.capacity) / 2 + 2, 0x5555);
        int frame_size = tc.capacity;
        EXPECT_EQ(avcodec_decode_audio(&ctx, samples.data(), &frame_size, packet.data(), tc.packet_size),
                  tc.expected);
        EXPECT_EQ(frame_size, tc.expected_written);
        EXPECT_EQ(codec_log.decode_calls, tc.reaches_codec ? 1 : 0);
        const uint8_t *out = reinterpret_cast<const uint8_t *>(samples.data());
        // For refused packets this compares zero bytes, leaving the guard check as the test of the
        // buffer.
        EXPECT_EQ(memcmp(out, packet.data(), static_cast<size_t>(tc.expected_written)), 0);
        EXPECT_EQ(out[tc.capacity], 0x55);
    }
    avcodec_close(&ctx);
}

TEST(RuntimeCodecBuffers, AudioBufferHoldsThePacketAndTheDefault)
{
    // The answer is the larger of the packet size and the default. A negative size falls back to
    // the default, and 8 * 65535 * 4 = 2097120 is returned as it is.
    const struct {
        int packet_size;
        int expected;
    } cases[] = {
        {-5, AVCODEC_MAX_AUDIO_FRAME_SIZE},
        {0, AVCODEC_MAX_AUDIO_FRAME_SIZE},
        {4608 * 4, AVCODEC_MAX_AUDIO_FRAME_SIZE},
        {AVCODEC_MAX_AUDIO_FRAME_SIZE + 1, AVCODEC_MAX_AUDIO_FRAME_SIZE + 1},
        {8 * 65535 * 4, 8 * 65535 * 4},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(avcodec_audio_buffer_size(tc.packet_size), tc.expected) << tc.packet_size;
}

TEST(RuntimeCodecFrames, AllocFrameIsZeroFilled)
{
    AVFrame *frame = avcodec_alloc_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->key_frame, 0);
    EXPECT_EQ(frame->pts, 0);
    // av_freep takes the pointer's address so that it can null it after freeing.
    av_freep(&frame);
    EXPECT_EQ(frame, nullptr);
}

}  // namespace
