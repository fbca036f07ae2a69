// plugin_open's contract with the host: the close function, both records as
// registered, and the order they reach the host's lists.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "plugin_registration.h"

namespace {

using plugin_test::plugin_registration;

// Follows the next pointers from the host's list head until null, so a record's index in the
// vector is its place in the list. The vector holds borrowed pointers and is a snapshot: a later
// registration shows only in a new call.
std::vector<AVInputFormat *> registered_formats()
{
    std::vector<AVInputFormat *> formats;
    for (AVInputFormat *f = first_iformat; f != nullptr; f = f->next)
        formats.push_back(f);
    return formats;
}

std::vector<AVCodec *> registered_codecs()
{
    std::vector<AVCodec *> codecs;
    for (AVCodec *c = first_avcodec; c != nullptr; c = c->next)
        codecs.push_back(c);
    return codecs;
}

// Compares addresses, not contents, and returns the first index that matches, or -1 when the item
// is absent.
template <typename T>
long position_of(const std::vector<T *> &list, const T *item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
            return static_cast<long>(i);
    return -1;
}

TEST(PluginEntry, OpenReturnsZeroAndHandsOverOnlyTheCloseFunction)
{
    const auto &r = plugin_registration();
    EXPECT_EQ(r.open_result, 0);
    ASSERT_NE(r.info.close, nullptr);
    // Path and handle must equal the marker values, so a plugin_open that filled either one would
    // fail here.
    EXPECT_STREQ(r.info.path, "marker path");
    EXPECT_EQ(r.info.handle, plugin_test::kHandleMarker);
}

TEST(PluginEntry, CloseFunctionReturnsZeroAndKeepsBothRegistrations)
{
    const auto &r = plugin_registration();
    // r is a const reference, so close gets a modifiable copy and anything it writes stays out of
    // the registration record other tests read.
    plugin_info_s copy = r.info;
    EXPECT_EQ(copy.close(&copy), 0);
    // A null argument must give 0 too, so close cannot rely on reading through its parameter.
    EXPECT_EQ(copy.close(nullptr), 0);
    EXPECT_EQ(av_find_input_format("flac_decore"), &flac_stream_decore_format);
    EXPECT_EQ(avcodec_find_decoder(codec_id_argument(CODEC_ID_FLAC_DECORE)), &flac_audio_decoder);
    // Fresh snapshots taken after both close calls: the format must still sit directly behind
    // r.format_before.
    EXPECT_EQ(position_of(registered_formats(), &flac_stream_decore_format),
              position_of(registered_formats(), r.format_before) + 1);
}

TEST(PluginEntry, EachRecordIsAppendedOnceAfterWhatTheHostHad)
{
    const auto &r = plugin_registration();
    const auto formats = registered_formats();
    const auto codecs = registered_codecs();
    const long before_format = position_of(formats, r.format_before);
    const long before_codec = position_of(codecs, r.codec_before);
    // Without these checks an absent predecessor would give -1, and -1 + 1 = 0 would accept a
    // plug-in record at the head of the list.
    ASSERT_GE(before_format, 0);
    ASSERT_GE(before_codec, 0);
    EXPECT_EQ(position_of(formats, &flac_stream_decore_format), before_format + 1);
    EXPECT_EQ(position_of(codecs, &flac_audio_decoder), before_codec + 1);

    // position_of stops at the first match, so a record listed twice is found only by counting.
    // Each comparison adds 0 or 1.
    size_t format_entries = 0, codec_entries = 0;
    for (AVInputFormat *f : formats)
        format_entries += f == &flac_stream_decore_format;
    for (AVCodec *c : codecs)
        codec_entries += c == &flac_audio_decoder;
    EXPECT_EQ(format_entries, 1u);
    EXPECT_EQ(codec_entries, 1u);
}

TEST(PluginEntry, InputFormatRecordHoldsItsNamedFieldsAndZeroElsewhere)
{
    // Called for its effect, so the lookup below finds the record even when this test runs alone.
    plugin_registration();
    AVInputFormat *f = av_find_input_format("flac_decore");
    // Must be fatal, since the lines below read through f.
    ASSERT_EQ(f, &flac_stream_decore_format);
    EXPECT_STREQ(f->name, "flac_decore");
    EXPECT_STREQ(f->long_name, "flac decore format");
    // The host allocates this much per file; the private record must fit.
    EXPECT_EQ(f->priv_data_size, static_cast<int>(sizeof(flac_format_priv_s)));
    // The check above follows the struct whatever its size; this one sets a fixed lower bound.
    EXPECT_GE(f->priv_data_size, 12);
    EXPECT_NE(f->read_probe, nullptr);
    EXPECT_NE(f->read_header, nullptr);
    EXPECT_NE(f->read_packet, nullptr);
    EXPECT_NE(f->read_close, nullptr);
    EXPECT_NE(f->read_seek, nullptr);
    EXPECT_NE(f->read_timestamp, nullptr);
    EXPECT_EQ(f->flags, 0);
    EXPECT_EQ(f->extensions, nullptr);
    EXPECT_EQ(f->value, 0);
    EXPECT_EQ(f->read_play, nullptr);
    EXPECT_EQ(f->read_pause, nullptr);
    // Six distinct callbacks, not one function installed twice.
    const void *callbacks[] = {
        reinterpret_cast<const void *>(f->read_probe),  reinterpret_cast<const void *>(f->read_header),
        reinterpret_cast<const void *>(f->read_packet), reinterpret_cast<const void *>(f->read_close),
        reinterpret_cast<const void *>(f->read_seek),   reinterpret_cast<const void *>(f->read_timestamp)};
    // Starting j at i + 1 compares each pair once, 15 in all, and never a callback with itself.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = i + 1; j < 6; ++j)
            EXPECT_NE(callbacks[i], callbacks[j]) << i << " and " << j;
}

TEST(PluginEntry, CodecRecordHoldsItsNamedFieldsAndZeroElsewhere)
{
    plugin_registration();
    AVCodec *c = avcodec_find_decoder(codec_id_argument(CODEC_ID_FLAC_DECORE));
    ASSERT_EQ(c, &flac_audio_decoder);
    EXPECT_STREQ(c->name, "flac");
    EXPECT_EQ(c->type, CODEC_TYPE_AUDIO);
    EXPECT_EQ(codec_id_of(&c->id), 0xA0464C44u);
    // The top bit is set, so the same 32 bits read as signed give 2688961604 - 4294967296 =
    // -1606005692.
    EXPECT_EQ(static_cast<int32_t>(codec_id_of(&c->id)), -1606005692);
    EXPECT_EQ(c->priv_data_size, 0);
    EXPECT_NE(c->init, nullptr);
    EXPECT_EQ(c->encode, nullptr);
    EXPECT_NE(c->close, nullptr);
    EXPECT_NE(c->decode, nullptr);
    EXPECT_NE(reinterpret_cast<const void *>(c->init), reinterpret_cast<const void *>(c->close));
    EXPECT_EQ(c->capabilities, 0);
}

}  // namespace
