/*
 * Synthesises test signals, encodes them to FLAC in memory through libFLAC and lays out the PCM
 * that a decode is compared with. Samples travel as interleaved 32-bit integers from the generator
 * to the encoder, whose callbacks store the encoded bytes in a vector. Generation and encoding
 * need the same parameters, because the encoder takes the sample and channel counts from them and
 * not from the size of the vector. Encoding failures are thrown, while the file helpers report
 * through their return values.
 */
#include "flac_fixture.h"

#include <math.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

namespace test_support {
namespace {

// Collects libFLAC's output in a vector it does not own, which must outlive the encoder. At
// finish() libFLAC seeks back to rewrite STREAMINFO; with `seekable_` false that seek is refused
// and the values written at the start remain.
class MemoryEncoder : public FLAC::Encoder::Stream {
public:
    MemoryEncoder(std::vector<uint8_t> &out, bool seekable) : out_(out), seekable_(seekable) {}

protected:
    FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes, uint32_t,
                                                  uint32_t) override
    {
        // After a seek back the write lands inside existing data, so the vector grows only when
        // the write passes its end, and the bytes beyond the write are kept.
        if (position_ + bytes > out_.size())
            out_.resize(position_ + bytes);
        memcpy(out_.data() + position_, buffer, bytes);
        position_ += bytes;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        if (!seekable_)
            return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
        position_ = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64 *offset) override
    {
        if (!seekable_)
            return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = position_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

private:
    std::vector<uint8_t> &out_;
    bool seekable_;
    size_t position_ = 0;
};

}  // namespace

std::vector<int32_t> make_pcm(const FixtureParams &params, uint32_t seed)
{
    std::mt19937 random(seed);
    // At 16 bits this is 32767, which gives samples from -32768 to 32767 and noise from -2048 to
    // 2048.
    const double full_scale = static_cast<double>((int64_t(1) << (params.bits_per_sample - 1)) - 1);
    const int32_t max_value = static_cast<int32_t>(full_scale);
    const int32_t min_value = -max_value - 1;
    std::uniform_int_distribution<int32_t> noise(-static_cast<int32_t>(full_scale / 16) - 1,
                                                 static_cast<int32_t>(full_scale / 16) + 1);
    std::vector<int32_t> pcm(static_cast<size_t>(params.samples) * params.channels);
    for (uint64_t i = 0; i < params.samples; ++i) {
        for (unsigned c = 0; c < params.channels; ++c) {
            const double t = static_cast<double>(i) / params.sample_rate;
            const double tone = 0.6 * sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                                0.25 * sin(2 * M_PI * 3001.0 * t + c);
            // The extremes below replace this value at staggered places: channel 0 gets the
            // minimum at sample 0 and the maximum at 997, channel 1 the same at 996 and 1993.
            int64_t value = static_cast<int64_t>(tone * full_scale) + noise(random);
            // Now and then the extremes, so both ends of the range are decoded.
            if ((i + c) % 997 == 0)
                value = (i / 997) % 2 ? max_value : min_value;
            if (value > max_value)
                value = max_value;
            if (value < min_value)
                value = min_value;
            pcm[static_cast<size_t>(i) * params.channels + c] = static_cast<int32_t>(value);
        }
    }
    return pcm;
}

std::vector<uint8_t> encode_flac(const FixtureParams &params, const std::vector<int32_t> &pcm)
{
    std::vector<uint8_t> out;
    MemoryEncoder encoder(out, params.rewrite_streaminfo);
    // libFLAC refuses settings outside its streamable subset while that option is on, so it is
    // turned off for them. At 44100 Hz a block size of 4608 keeps it on and 4609 turns it off; at
    // 96000 Hz the limit is 16384.
    const bool subset = params.blocksize <= 16384 && params.sample_rate <= 655350 &&
                        (params.sample_rate > 48000 || params.blocksize <= 4608) && params.channels <= 8;
    // These settings must come before init(). The chain stops at the first refusal, which is
    // reported after the metadata is built. With verify on, libFLAC decodes its own output and
    // compares it with the input, so a bad fixture fails here and not in the test that uses it.
    bool ok = encoder.set_channels(params.channels) && encoder.set_bits_per_sample(params.bits_per_sample) &&
              encoder.set_sample_rate(params.sample_rate) && encoder.set_blocksize(params.blocksize) &&
              encoder.set_compression_level(params.compression_level) &&
              encoder.set_streamable_subset(subset) && encoder.set_verify(true);
    // Otherwise the count in STREAMINFO stays 0, which FLAC defines as unknown, and the stream
    // does not declare its length.
    if (params.rewrite_streaminfo)
        ok = ok && encoder.set_total_samples_estimate(params.samples);

    // Owns the blocks until the function returns. The encoder is handed plain pointers to them and
    // uses them up to finish().
    std::vector<std::unique_ptr<FLAC::Metadata::Prototype>> blocks;
    if (!params.tags.empty()) {
        auto comments = std::make_unique<FLAC::Metadata::VorbisComment>();
        for (const std::string &tag : params.tags) {
            const size_t eq = tag.find('=');
            if (eq == std::string::npos)
                throw std::runtime_error("tag without '=': " + tag);
            FLAC::Metadata::VorbisComment::Entry entry(tag.c_str(), tag.size());
            comments->append_comment(entry);
        }
        blocks.push_back(std::move(comments));
    }
    // The encoder fills in this template as frames are written. 132300 samples spaced by 44100
    // give points at 0, 44100 and 88200; sorting with `true` also removes duplicates.
    if (params.seek_point_spacing > 0 && params.samples > 0) {
        auto table = std::make_unique<FLAC::Metadata::SeekTable>();
        table->template_append_spaced_points_by_samples(params.seek_point_spacing, params.samples);
        table->template_sort(true);
        blocks.push_back(std::move(table));
    }
    std::vector<FLAC::Metadata::Prototype *> pointers;
    for (auto &block : blocks)
        pointers.push_back(block.get());
    if (!pointers.empty())
        ok = ok && encoder.set_metadata(pointers.data(), static_cast<uint32_t>(pointers.size()));
    if (!ok || encoder.init() != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error(std::string("encoder refused the fixture: ") + encoder.get_state().as_cstring());

    const size_t chunk = 4096;
    // `done` counts samples per channel, hence the multiplication when indexing `pcm`. For 10000
    // samples the calls take 4096, 4096 and 1808.
    for (uint64_t done = 0; done < params.samples;) {
        const uint64_t now = params.samples - done < chunk ? params.samples - done : chunk;
        if (!encoder.process_interleaved(pcm.data() + done * params.channels, static_cast<uint32_t>(now)))
            throw std::runtime_error(std::string("encoding failed: ") + encoder.get_state().as_cstring());
        done += now;
    }
    // The last, partly filled block is written here, so `out` is incomplete until this succeeds.
    if (!encoder.finish())
        throw std::runtime_error("encoder finish failed");
    return out;
}

std::vector<uint8_t> make_flac(const FixtureParams &params, uint32_t seed)
{
    return encode_flac(params, make_pcm(params, seed));
}

std::vector<uint8_t> expected_pcm_bytes(const std::vector<int32_t> &pcm, unsigned bits_per_sample)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(pcm.size() * (bits_per_sample == 8 ? 1 : 2));
    for (int32_t sample : pcm) {
        // 8-bit output is unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes 255. 16-bit
        // output is signed with the low byte first, so -2 becomes FE FF.
        if (bits_per_sample == 8) {
            bytes.push_back(static_cast<uint8_t>(sample + 128));
        } else {
            bytes.push_back(static_cast<uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xff));
        }
    }
    return bytes;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
