// Codec registry, contexts and frames, and the calls that drive a decoder, as
// libavcodec 51 has them.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {

// Private ids lie above every CodecID enumerator, like a plug-in's.
const uint32_t kTestCodecId = 0x7E570001u;
// No record is registered under this id, so a lookup must miss. It is also planted in a context to
// show that opening replaces it.
const uint32_t kUnknownCodecId = 0x7E570002u;
const int kTestPrivSize = 24;
const int kFailingSampleRate = -1;  // init refuses a context with this rate
const int kOddInitSampleRate = 7;   // init answers 7 for it

// What the callbacks below saw on their latest calls, plus running call counts. The tests read it
// after each library call.
struct CodecLog {
    int init_calls = 0;
    bool init_saw_zeroed_priv = false;
    int decode_calls = 0;
    int decode_size_on_entry = 0;
    // Kept only to compare addresses with the caller's variable, never to read through later.
    int *decode_size_pointer = nullptr;
    int close_calls = 0;
    bool close_saw_priv = false;
};

// Global because the codec callbacks are plain function pointers and the tests need a shared place
// to read their results.
CodecLog codec_log;

// Records the state of the private block, then either refuses or dirties the block and allocates a
// frame. The returned value is what the tests expect to see handled by avcodec_open.
int test_init(AVCodecContext *avctx)
{
    codec_log.init_calls++;
    const std::vector<uint8_t> zeros(kTestPrivSize, 0);
    // The pointer is tested before memcmp, so a missing block is recorded as false instead of
    // being read.
    codec_log.init_saw_zeroed_priv =
        avctx->priv_data && memcmp(avctx->priv_data, zeros.data(), zeros.size()) == 0;
    // Returns before the frame is allocated, so a refused context still has a null coded_frame and
    // the test's av_free on it has nothing to release.
    if (avctx->sample_rate == kFailingSampleRate)
        return -77;
    // Leaves non-zero bytes behind, so a later open that handed over a used block without clearing
    // it would be noticed by the check above.
    memset(avctx->priv_data, 0xcc, kTestPrivSize);
    // Nothing in test_close frees this frame, so each test that opens the decoder has to free it
    // after closing.
    avctx->coded_frame = avcodec_alloc_frame();
    return avctx->sample_rate == kOddInitSampleRate ? 7 : 0;
}

// Copies the packet through and reports 100 bytes written.
int test_decode(AVCodecContext *, void *outdata, int *outdata_size, uint8_t *buf, int buf_size)
{
    codec_log.decode_calls++;
    // Read before the value is overwritten with 100 below; this is the size the library passed in.
    codec_log.decode_size_on_entry = *outdata_size;
    codec_log.decode_size_pointer = outdata_size;
    memcpy(outdata, buf, static_cast<size_t>(buf_size));
    *outdata_size = 100;
    // Claims the whole packet as consumed. Packet sizes in the tests differ from 100, so the
    // consumed count and the output size cannot be confused.
    return buf_size;
}

int test_close(AVCodecContext *avctx)
{
    codec_log.close_calls++;
    // True only if the private block still exists when this callback runs, which pins the order:
    // callback first, then release.
    codec_log.close_saw_priv = avctx->priv_data != nullptr;
    return 0;
}

// Never expected to run. Its address gives a record a non-null encode while decode stays null.
int test_encode(AVCodecContext *, uint8_t *, int, void *)
{
    return 0;
}

// Builds a record by value. The library links records through their next pointers, so the result
// must be stored in an object that outlives the registry's use of it, as the globals below are.
AVCodec audio_codec(const char *name, int priv_data_size, int (*init)(AVCodecContext *),
                    int (*close)(AVCodecContext *),
                    int (*decode)(AVCodecContext *, void *, int *, uint8_t *, int),
                    int (*encode)(AVCodecContext *, uint8_t *, int, void *) = nullptr)
{
    AVCodec codec = {};
    codec.name = name;
    codec.type = CODEC_TYPE_AUDIO;
    set_codec_id(&codec.id, kTestCodecId);
    codec.priv_data_size = priv_data_size;
    codec.init = init;
    codec.close = close;
    codec.decode = decode;
    codec.encode = encode;
    return codec;
}

// An encoder with the same id, registered first: the decoder lookups skip it.
AVCodec encoder_only = audio_codec("runtime_test_encoder", 0, nullptr, nullptr, nullptr, test_encode);
AVCodec decoder = audio_codec("runtime_test_decoder", kTestPrivSize, test_init, test_close, test_decode);
// Shares its id with the record above but comes later, so only a lookup by name can reach it. It
// has no init or close.
AVCodec second_decoder = audio_codec("runtime_test_decoder_2", 0, nullptr, nullptr, test_decode);

// Registration has no duplicate check, so each record is registered once per process.
void register_test_codecs()
{
    // The initializer of a function-local static runs on the first call only, so the fixture can
    // call this before each test.
    static const bool registered = [] {
        register_avcodec(&encoder_only);
        register_avcodec(&decoder);
        register_avcodec(&second_decoder);
        return true;
    }();
    (void)registered;
}

class RuntimeCodecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_test_codecs();
        // Clears counts and flags left by the previous test. The registry itself is not reset and
        // persists across tests.
        codec_log = CodecLog();
    }
};

TEST_F(RuntimeCodecs, RegistrationAppendsAndLookupsFindTheFirstDecoder)
{
    // Holds only while nothing else in the process registers a codec after this one.
    EXPECT_EQ(second_decoder.next, nullptr);
    EXPECT_EQ(encoder_only.next, &decoder);
    EXPECT_EQ(decoder.next, &second_decoder);
    // Three records carry this id. The first has no decode and is passed over, and the third is
    // never reached because the search stops at the second.
    EXPECT_EQ(avcodec_find_decoder(codec_id_argument(kTestCodecId)), &decoder);
    EXPECT_EQ(avcodec_find_decoder(codec_id_argument(kUnknownCodecId)), nullptr);
    EXPECT_EQ(avcodec_find_decoder_by_name("runtime_test_decoder_2"), &second_decoder);
    // A record without decode is invisible to both lookups.
    EXPECT_EQ(avcodec_find_decoder_by_name("runtime_test_encoder"), nullptr);
    EXPECT_EQ(avcodec_find_decoder_by_name("RUNTIME_TEST_DECODER"), nullptr);
    std::vector<AVCodec *> order;
    // The registry may hold other codecs too, so the walk keeps only the three test records and
    // compares their relative order.
    for (AVCodec *c = first_avcodec; c; c = c->next) {
        if (c == &encoder_only || c == &decoder || c == &second_decoder)
            order.push_back(c);
    }
    EXPECT_EQ(order, (std::vector<AVCodec *>{&encoder_only, &decoder, &second_decoder}));
}

TEST_F(RuntimeCodecs, NewContextsCarryTheLibraryDefaults)
{
    AVCodecContext *ctx = avcodec_alloc_context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->av_class, nullptr);
    EXPECT_STREQ(ctx->av_class->class_name, "AVCodecContext");
    EXPECT_EQ(ctx->codec_type, CODEC_TYPE_UNKNOWN);
    EXPECT_EQ(codec_id_of(&ctx->codec_id), 0u);
    EXPECT_EQ(ctx->sample_fmt, SAMPLE_FMT_S16);
    EXPECT_EQ(ctx->bit_rate, 64000);
    EXPECT_EQ(ctx->time_base.num, 0);
    EXPECT_EQ(ctx->time_base.den, 1);
    EXPECT_EQ(ctx->sample_aspect_ratio.den, 1);
    EXPECT_EQ(ctx->pix_fmt, PIX_FMT_NONE);
    EXPECT_EQ(ctx->sample_rate + ctx->channels + ctx->frame_size + ctx->block_align + ctx->bits_per_sample,
              0);
    EXPECT_EQ(ctx->codec, nullptr);
    EXPECT_EQ(ctx->priv_data, nullptr);
    EXPECT_EQ(ctx->coded_frame, nullptr);
    EXPECT_NE(ctx->get_buffer, nullptr);
    EXPECT_NE(ctx->release_buffer, nullptr);
    EXPECT_NE(ctx->reget_buffer, nullptr);
    EXPECT_NE(ctx->get_format, nullptr);
    EXPECT_NE(ctx->execute, nullptr);
    EXPECT_EQ(ctx->thread_count, 1);
    EXPECT_EQ(ctx->flags2, CODEC_FLAG2_FASTPSKIP);
    EXPECT_EQ(ctx->error_resilience, 1);
    EXPECT_EQ(ctx->workaround_bugs, 1);
    EXPECT_EQ(ctx->profile, -99);
    EXPECT_EQ(ctx->level, -99);
    // The item name of the log prefix is the open codec's name.
    EXPECT_STRNE(ctx->av_class->item_name(ctx), "runtime_test_decoder");
    ASSERT_EQ(avcodec_open(ctx, &decoder), 0);
    EXPECT_STREQ(ctx->av_class->item_name(ctx), "runtime_test_decoder");
    avcodec_close(ctx);
    av_free(ctx->coded_frame);
    av_free(ctx);
}

TEST_F(RuntimeCodecs, OpenSetsTheCodecAndItsIdAndCloseLeavesTheCodedFrame)
{
    AVCodecContext *ctx = avcodec_alloc_context();
    // The id and the frame number start with values that opening must replace, here with
    // kTestCodecId and 0; defaults would not show the change.
    set_codec_id(&ctx->codec_id, kUnknownCodecId);
    ctx->frame_number = 5;
    ASSERT_EQ(avcodec_open(ctx, &decoder), 0);
    EXPECT_TRUE(codec_log.init_saw_zeroed_priv);
    EXPECT_EQ(ctx->codec, &decoder);
    EXPECT_EQ(codec_id_of(&ctx->codec_id), kTestCodecId);
    EXPECT_EQ(ctx->frame_number, 0);
    // The sample format is the codec's to set: a codec that does not keeps S16.
    EXPECT_EQ(ctx->sample_fmt, SAMPLE_FMT_S16);
    AVFrame *frame = ctx->coded_frame;
    EXPECT_NE(frame, nullptr);
    // The refused second open must leave the first one intact: the close that follows still finds
    // the private block and the same frame.
    EXPECT_EQ(avcodec_open(ctx, &decoder), -1);  // already open
    EXPECT_EQ(avcodec_close(ctx), 0);
    EXPECT_EQ(codec_log.close_calls, 1);
    EXPECT_TRUE(codec_log.close_saw_priv);
    EXPECT_EQ(ctx->priv_data, nullptr);
    EXPECT_EQ(ctx->codec, nullptr);
    // The coded frame is the codec's to free, not avcodec_close's.
    EXPECT_EQ(ctx->coded_frame, frame);
    // Freed before reopening because test_init stores a new frame in this field and the old
    // pointer would be lost.
    av_freep(&ctx->coded_frame);
    // Open again after a close: priv_data is zero-filled anew.
    ASSERT_EQ(avcodec_open(ctx, &decoder), 0);
    // The flag is rewritten by each init call, so this reflects the second open, after the first
    // had filled its block with 0xcc.
    EXPECT_TRUE(codec_log.init_saw_zeroed_priv);
    EXPECT_EQ(avcodec_close(ctx), 0);
    av_free(ctx->coded_frame);
    av_free(ctx);
}

// A positive init result is not passed on: 7 from test_init becomes 0 from avcodec_open, while -77
// comes back unchanged.
TEST_F(RuntimeCodecs, InitResultsOfZeroOrMoreOpenAndNegativeOnesAreReturned)
{
    const struct {
        int sample_rate;
        int expected;
    } cases[] = {{44100, 0}, {kOddInitSampleRate, 0}, {kFailingSampleRate, -77}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.sample_rate);
        AVCodecContext *ctx = avcodec_alloc_context();
        ctx->sample_rate = tc.sample_rate;
        EXPECT_EQ(avcodec_open(ctx, &decoder), tc.expected);
        // The failed context is not closed here, because avcodec_close ends the process on a
        // context that is not open.
        if (tc.expected < 0) {
            EXPECT_EQ(ctx->priv_data, nullptr);
            EXPECT_EQ(ctx->codec, nullptr);
        } else {
            EXPECT_EQ(ctx->codec, &decoder);
            avcodec_close(ctx);
        }
        av_free(ctx->coded_frame);
        av_free(ctx);
    }
}

struct DecodeCase {
    const char *name;
    int buffer_size;  // *frame_size_ptr on entry
    int channels;
    int frame_size;
    int packet_size;
    int expected;
    // A refused call leaves the caller's value alone, an empty packet sets it to 0, and a decoded
    // one gets the 100 written by test_decode.
    int expected_size;  // *frame_size_ptr on return
    bool reaches_codec;
};

// The buffer must hold AVCODEC_MAX_AUDIO_FRAME_SIZE, FF_MIN_BUFFER_SIZE and
// channels * frame_size * 2 bytes; otherwise the codec is never called.
const DecodeCase kDecodeCases[] = {
    {"full buffer", 192000, 2, 4608, 18432, 18432, 100, true},
    {"larger buffer", 300000, 2, 4608, 37, 37, 100, true},
    {"one byte short", 191999, 2, 4608, 18432, -1, 191999, false},
    {"a 100000-byte buffer", 100000, 2, 4608, 18432, -1, 100000, false},
    {"frame larger than the buffer", 192000, 8, 65535, 100, -1, 192000, false},
    {"empty packet", 192000, 2, 4608, 0, 0, 0, false},
    {"empty packet, small buffer", 10, 2, 4608, 0, 0, 0, false},
};

TEST_F(RuntimeCodecs, DecodeAudio2CallsTheCodecOnlyWithAFullSizedBuffer)
{
    for (const DecodeCase &tc : kDecodeCases) {
        SCOPED_TRACE(tc.name);
        AVCodecContext *ctx = avcodec_alloc_context();
        ASSERT_EQ(avcodec_open(ctx, &decoder), 0);
        ctx->channels = tc.channels;
        ctx->frame_size = tc.frame_size;
        // The fixture clears the log once per test, not per row, so the counter restarts here to
        // make each row expect 0 or 1.
        codec_log.decode_calls = 0;
        // The extra byte keeps data() pointing at real storage when the packet size is 0.
        std::vector<uint8_t> packet(static_cast<size_t>(tc.packet_size) + 1, 0x33);
        // Halving bytes into samples rounds down, so one is added: 191999 bytes gives 95999 + 1
        // samples, or 192000 bytes, which covers the claimed size.
        std::vector<int16_t> samples(static_cast<size_t>(tc.buffer_size) / 2 + 1);
        int size = tc.buffer_size;
        // In the oversized-frame row, 8 channels * 65535 samples * 2 bytes is 1048560, more than
        // the 192000 offered, so the call returns -1 although the buffer has the usual full size.
        EXPECT_EQ(avcodec_decode_audio2(ctx, samples.data(), &size, packet.data(), tc.packet_size),
                  tc.expected);
        EXPECT_EQ(size, tc.expected_size);
        EXPECT_EQ(codec_log.decode_calls, tc.reaches_codec ? 1 : 0);
        // The context is new for each row, so its frame number moves from 0 to 1 only when the
        // codec was called.
        EXPECT_EQ(ctx->frame_number, tc.reaches_codec ? 1 : 0);
        if (tc.reaches_codec) {
            // The codec works on the caller's own size variable.
            EXPECT_EQ(codec_log.decode_size_pointer, &size);
            EXPECT_EQ(codec_log.decode_size_on_entry, tc.buffer_size);
        }
        avcodec_close(ctx);
        av_free(ctx->coded_frame);
        av_free(ctx);
    }
}

TEST_F(RuntimeCodecs, DeprecatedDecodeAudioAlwaysClaimsTheFullBuffer)
{
    AVCodecContext *ctx = avcodec_alloc_context();
    ASSERT_EQ(avcodec_open(ctx, &decoder), 0);
    // Really holds the full size, since the old call tells the codec that much is available
    // whatever the caller passes.
    std::vector<int16_t> samples(AVCODEC_MAX_AUDIO_FRAME_SIZE / 2);
    std::vector<uint8_t> packet(64, 0x11);
    // Too small for avcodec_decode_audio2, which would answer -1. Success here shows that the
    // value is replaced before the codec sees it.
    int size = 10;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(avcodec_decode_audio(ctx, samples.data(), &size, packet.data(), 64), 64);
#pragma GCC diagnostic pop
    EXPECT_EQ(codec_log.decode_size_on_entry, AVCODEC_MAX_AUDIO_FRAME_SIZE);
    EXPECT_EQ(size, 100);
    avcodec_close(ctx);
    av_free(ctx->coded_frame);
    av_free(ctx);
}

// The real library crashes on a context that is not open; so does this one.
TEST(RuntimeCodecDeathTest, ClosingOrDecodingAContextThatIsNotOpenEndsTheProcess)
{
    // Each death check runs its statement in a child process, so this context survives in the
    // parent for the second check and the final av_free.
    AVCodecContext *ctx = avcodec_alloc_context();
    EXPECT_DEATH(avcodec_close(ctx), "avcodec_close: the codec context is not open");
    int16_t samples[8];
    // Claims a full buffer although samples has 8 elements, so a size refusal cannot hide the
    // expected exit. The process ends before any output is written.
    int size = AVCODEC_MAX_AUDIO_FRAME_SIZE;
    uint8_t packet[4] = {};
    EXPECT_DEATH(avcodec_decode_audio2(ctx, samples, &size, packet, 4),
                 "avcodec_decode_audio2: the codec context is not open");
    av_free(ctx);
}

TEST(RuntimeCodecFrames, AllocFrameIsAZeroedKeyFrameWithoutTimestamp)
{
    AVFrame *frame = avcodec_alloc_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->key_frame, 1);
    EXPECT_EQ(frame->pts, AV_NOPTS_VALUE);
    EXPECT_EQ(frame->data[0], nullptr);
    EXPECT_EQ(frame->quality, 0);
    EXPECT_EQ(frame->ref_index[1], nullptr);
    // Takes the address of the pointer so that it can also set it to null, unlike av_free, which
    // leaves its argument unchanged.
    av_freep(&frame);
    EXPECT_EQ(frame, nullptr);
}

TEST(RuntimeCodecIds, BitsPerSampleOnlyForFixedSizePcm)
{
    // Ids are held as plain integers because some rows are not CodecID enumerators;
    // codec_id_argument converts each one for the call.
    const struct {
        uint32_t id;
        int bits;
    } cases[] = {
        {CODEC_ID_PCM_S16LE, 16}, {CODEC_ID_PCM_S16BE, 16}, {CODEC_ID_PCM_U16LE, 16}, {CODEC_ID_PCM_S8, 8},
        {CODEC_ID_PCM_U8, 8},     {CODEC_ID_PCM_ALAW, 8},   {CODEC_ID_PCM_MULAW, 8},  {CODEC_ID_FLAC, 0},
        {CODEC_ID_MP3, 0},        {CODEC_ID_NONE, 0},       {0xA0464C44u, 0},         {kTestCodecId, 0},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(av_get_bits_per_sample(codec_id_argument(tc.id)), tc.bits) << std::hex << tc.id;
}

}  // namespace
