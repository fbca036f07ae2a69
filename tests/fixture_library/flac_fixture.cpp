/*
 * Builds FLAC streams in memory for tests: synthetic PCM from make_pcm goes through libFLAC in
 * encode_flac, and expected_pcm_bytes gives the bytes to compare decoded output with.
 * Variable-blocksize and constant-level streams are put together from frames encoded one at a
 * time, cut out by frames_of, renumbered by renumbered_frame and set behind a hand-made STREAMINFO
 * by stream_of_frames. Other functions move streams to and from disk or spread one over a sparse
 * file. Parameters that cannot be encoded throw std::runtime_error, while the file writers return
 * false.
 */
#include "flac_fixture.h"

#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

namespace test_fixtures {
namespace {

// libFLAC's encoder writing into a vector it does not own. When seekable, the encoder can go back
// at the end and complete STREAMINFO with the total and MD5; otherwise the header stays as first
// written, as on a pipe.
class MemoryEncoder : public FLAC::Encoder::Stream {
public:
    MemoryEncoder(std::vector<uint8_t> &out, bool seekable) : out_(out), seekable_(seekable) {}

protected:
    FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes, uint32_t,
                                                  uint32_t) override
    {
        // Grows only when the write passes the end. After a seek back, the bytes land on top of
        // the old ones and the frames behind them stay.
        if (position_ + bytes > out_.size())
            out_.resize(position_ + bytes);
        memcpy(out_.data() + position_, buffer, bytes);
        position_ += bytes;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        // UNSUPPORTED, unlike ERROR, does not make the encoder fail: it just leaves the header as
        // it is.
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

// Interleaved samples, the same for the same seed: two sine tones and a little noise. The lower
// tone's pitch and the upper one's phase depend on the channel, so swapped or mixed-up channels
// show.
std::vector<int32_t> make_pcm(const FixtureParams &params, uint32_t seed)
{
    std::mt19937 random(seed);
    // The largest positive value: 127 for 8 bits, 32767 for 16. The range reaches one further
    // down, hence min_value.
    const double full_scale = static_cast<double>((int64_t(1) << (params.bits_per_sample - 1)) - 1);
    const int32_t max_value = static_cast<int32_t>(full_scale);
    const int32_t min_value = -max_value - 1;
    // About a sixteenth of full scale to either side; at 16 bits that is -2048 to 2048.
    std::uniform_int_distribution<int32_t> noise(-static_cast<int32_t>(full_scale / 16) - 1,
                                                 static_cast<int32_t>(full_scale / 16) + 1);
    std::vector<int32_t> pcm(static_cast<size_t>(params.samples) * params.channels);
    for (uint64_t i = 0; i < params.samples; ++i) {
        for (unsigned c = 0; c < params.channels; ++c) {
            const double t = static_cast<double>(i) / params.sample_rate;
            // The tones add up to at most 0.85 of full scale. At 16 bits that is 27851, and with
            // the noise 29899, which leaves room below 32767.
            const double tone =
                0.6 * sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.25 * sin(2 * M_PI * 3001.0 * t + c);
            // Noise is drawn for each sample, even one that an extreme then replaces, so the
            // extremes do not shift the random sequence for the samples after them. Channel 0 gets
            // the minimum at sample 0, the maximum at 997 and the minimum again at 1994; channel 1
            // gets its extremes one sample earlier, from 996 on.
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

// Sets up the encoder, attaches the metadata blocks, then feeds the samples. The PCM must hold at
// least samples * channels values, interleaved; its size is not checked here.
std::vector<uint8_t> encode_flac(const FixtureParams &params, const std::vector<int32_t> &pcm)
{
    std::vector<uint8_t> out;
    MemoryEncoder encoder(out, params.rewrite_streaminfo);
    // With the streamable subset switched on, libFLAC refuses parameters outside it. So it is
    // requested only where they fit: 44100 Hz with blocks of 8192 goes without it, 96000 Hz with
    // the same blocks keeps it.
    const bool subset = params.blocksize <= 16384 && params.sample_rate <= 655350 &&
                        (params.sample_rate > 48000 || params.blocksize <= 4608) && params.channels <= 8;
    // The settings are accepted only before init, and the first one refused ends the chain. Verify
    // makes the encoder decode its own output and fail on a difference, so a bad fixture stops
    // here and not in the test that uses it.
    bool ok = encoder.set_channels(params.channels) && encoder.set_bits_per_sample(params.bits_per_sample) &&
              encoder.set_sample_rate(params.sample_rate) && encoder.set_blocksize(params.blocksize) &&
              encoder.set_compression_level(params.compression_level) &&
              encoder.set_streamable_subset(subset) && encoder.set_verify(true);
    // Puts the total in the header from the start. Without it STREAMINFO says 0, which is what a
    // stream of unknown length needs.
    if (params.rewrite_streaminfo)
        ok = ok && encoder.set_total_samples_estimate(params.samples);

    // Owns the metadata objects. The encoder is given only pointers to them, so they must stay
    // alive until finish has returned.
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
    for (const FixturePicture &source : params.pictures) {
        auto picture = std::make_unique<FLAC::Metadata::Picture>();
        picture->set_type(static_cast<FLAC__StreamMetadata_Picture_Type>(source.type));
        const bool set =
            picture->set_mime_type(source.mime_type.c_str()) &&
            picture->set_description(reinterpret_cast<const FLAC__byte *>(source.description.c_str())) &&
            picture->set_data(source.data.data(), static_cast<FLAC__uint32>(source.data.size()));
        if (!set)
            throw std::runtime_error("picture refused: " + source.mime_type);
        picture->set_width(source.width);
        picture->set_height(source.height);
        picture->set_depth(source.depth);
        blocks.push_back(std::move(picture));
    }
    if (params.seek_point_spacing > 0 && params.samples > 0) {
        auto table = std::make_unique<FLAC::Metadata::SeekTable>();
        // Adds points by sample number only; the encoder finds their byte offsets while it writes
        // the frames. With a spacing of 4096 and 10000 samples they fall on 0, 4096 and 8192.
        table->template_append_spaced_points_by_samples(params.seek_point_spacing, params.samples);
        // A legal table has its points in ascending order without duplicates; true also removes
        // the duplicates and shrinks the table.
        table->template_sort(true);
        blocks.push_back(std::move(table));
    }
    std::vector<FLAC::Metadata::Prototype *> pointers;
    for (auto &block : blocks)
        pointers.push_back(block.get());
    if (!pointers.empty())
        ok = ok && encoder.set_metadata(pointers.data(), static_cast<uint32_t>(pointers.size()));
    // init already writes "fLaC" and the metadata through the write callback, so everything must
    // be set by now.
    if (!ok || encoder.init() != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error(std::string("encoder refused the fixture: ") +
                                 encoder.get_state().as_cstring());

    const size_t chunk = 4096;
    // Counts samples per channel, hence the factor when indexing the PCM. 10000 samples go in as
    // 4096, 4096 and 1808; with no samples the loop is skipped and the stream is metadata only.
    for (uint64_t done = 0; done < params.samples;) {
        const uint64_t now = params.samples - done < chunk ? params.samples - done : chunk;
        if (!encoder.process_interleaved(pcm.data() + done * params.channels, static_cast<uint32_t>(now)))
            throw std::runtime_error(std::string("encoding failed: ") + encoder.get_state().as_cstring());
        done += now;
    }
    // Writes out the last, shorter block and completes STREAMINFO when the output is seekable.
    // Before this the stream is not whole.
    if (!encoder.finish())
        throw std::runtime_error("encoder finish failed");
    return out;
}

std::vector<uint8_t> make_flac(const FixtureParams &params, uint32_t seed)
{
    return encode_flac(params, make_pcm(params, seed));
}

// 8-bit samples become unsigned, so -128 gives 0 and 127 gives 255. Any other depth is written as
// two bytes, low byte first: -2 gives FE FF.
std::vector<uint8_t> expected_pcm_bytes(const std::vector<int32_t> &pcm, unsigned bits_per_sample)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(pcm.size() * (bits_per_sample == 8 ? 1 : 2));
    for (int32_t sample : pcm) {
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

// Returns false on any failure, in which case a partly written file may remain at the path.
bool write_sparse_file(const std::string &path, const MemoryFile &file)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The size first: what no extent covers stays a hole.
    bool ok = ftruncate(fd, file.size()) == 0;
    // pwrite may take fewer bytes than it is offered, so the loop goes on from where it stopped.
    // The first failure clears ok, which also turns later calls into no-ops.
    const auto put = [&](int64_t at, const std::vector<uint8_t> &bytes) {
        for (size_t done = 0; ok && done < bytes.size();) {
            const ssize_t written = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(at + static_cast<int64_t>(done)));
            ok = written > 0;
            done += ok ? static_cast<size_t>(written) : 0;
        }
    };
    // A negative sparse_size marks a file whose content is in data, starting at 0; extents are
    // written in either case.
    if (file.sparse_size < 0)
        put(0, file.data);
    for (const auto &extent : file.extents)
        put(extent.first, extent.second);
    // close stands first so that the descriptor is released even when a write has failed.
    return close(fd) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// The checksum that ends a FLAC frame header: starts at 0, most significant bit first. For the
// single byte 0x01, seven shifts bring the bit to the top and the eighth turns it into 0x07.
uint8_t crc8(const uint8_t *data, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The checksum that ends a whole frame, built like crc8 but 16 bits wide: each byte enters at the
// top, and the single byte 0x01 gives 0x8005.
uint16_t crc16(const uint8_t *data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// FLAC's UTF-8-like coding of frame and sample numbers (up to 36 bits).
void put_coded_number(std::vector<uint8_t> &out, uint64_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<uint8_t>(value));
        return;
    }
    int continuation = 1;
    // With one continuation byte 11 bits fit, and each further one adds 5, up to 31 bits with
    // five. Six carry the full 36 bits, as the lead byte then holds no value bits.
    while (continuation < 6 && value >= (uint64_t(1) << (6 - continuation + 6 * continuation)))
        ++continuation;
    const uint8_t lead_mask = static_cast<uint8_t>(0xFF00u >> (continuation + 1));
    // 1000 needs one continuation byte: the mask is 0xC0 and 1000 >> 6 is 15, giving CF, and the
    // remaining 40 gives A8.
    out.push_back(static_cast<uint8_t>(lead_mask | (value >> (6 * continuation))));
    for (int i = continuation - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(0x80 | ((value >> (6 * i)) & 0x3F)));
}

size_t coded_number_length(uint8_t first)
{
    size_t length = 1;
    // Counts the leading one bits, starting from 1. 0xCF has two, so length reaches 3 and the
    // result is 2; a byte below 0x80 stands alone and gives 1.
    for (uint8_t mask = 0x80; (first & mask) && mask > 1; mask >>= 1)
        ++length;
    return length == 1 ? 1 : length - 1;
}

// `frame`, a whole frame as libFLAC wrote it, with the blocking strategy
// given (variable: numbered by its first sample) and the number `number`;
// both CRCs made anew.
std::vector<uint8_t> renumbered_frame(const std::vector<uint8_t> &frame, bool variable, uint64_t number)
{
    // Becomes the index of the old CRC-8: four fixed bytes, the coded number, then the extra block
    // size and sample rate bytes that some codes in byte 2 announce.
    size_t at = 4 + coded_number_length(frame[4]);
    const unsigned blocksize_code = frame[2] >> 4, rate_code = frame[2] & 0x0F;
    at += blocksize_code == 6 ? 1 : blocksize_code == 7 ? 2 : 0;
    at += rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
    std::vector<uint8_t> rewritten = {0xFF, static_cast<uint8_t>(variable ? 0xF9 : 0xF8), frame[2], frame[3]};
    put_coded_number(rewritten, number);
    // The extra size and rate bytes are copied as they are, because the codes in byte 2 that refer
    // to them are kept too.
    rewritten.insert(rewritten.end(), frame.begin() + static_cast<long>(4 + coded_number_length(frame[4])),
                     frame.begin() + static_cast<long>(at));
    rewritten.push_back(crc8(rewritten.data(), rewritten.size()));
    // Skips the old CRC-8 and leaves out the old CRC-16. The header is whole bytes, so the audio
    // data can move along unchanged even if the new number has another length.
    rewritten.insert(rewritten.end(), frame.begin() + static_cast<long>(at + 1), frame.end() - 2);
    // Must come last: it covers the whole frame so far, the new CRC-8 included, and is stored high
    // byte first.
    const uint16_t crc = crc16(rewritten.data(), rewritten.size());
    rewritten.push_back(static_cast<uint8_t>(crc >> 8));
    rewritten.push_back(static_cast<uint8_t>(crc));
    return rewritten;
}

// The frames of a stream encoded on its own: what follows its metadata.
std::vector<uint8_t> frames_of(const std::vector<uint8_t> &stream)
{
    return std::vector<uint8_t>(stream.begin() + static_cast<long>(frames_offset(stream)), stream.end());
}

// "fLaC", STREAMINFO as the only metadata block, then `frames`. STREAMINFO
// gives the block sizes and `total`, no frame sizes and no MD5.
std::vector<uint8_t> stream_of_frames(const FixtureParams &params, unsigned smallest, unsigned largest,
                                      uint64_t total, const std::vector<uint8_t> &frames)
{
    // 0x80 marks STREAMINFO, type 0, as the last metadata block, and 34 is the length of its body;
    // frames therefore begin at byte 42.
    const uint8_t head[8] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    uint8_t info[34] = {};
    info[0] = static_cast<uint8_t>(smallest >> 8);
    info[1] = static_cast<uint8_t>(smallest);
    info[2] = static_cast<uint8_t>(largest >> 8);
    info[3] = static_cast<uint8_t>(largest);
    // Frame sizes 0: unknown. Then 20 bits of rate, 3 of channels - 1, 5 of
    // depth - 1 and 36 of total samples; the MD5 stays zero (unknown).
    const uint64_t packed = (uint64_t(params.sample_rate) << 44) | (uint64_t(params.channels - 1) << 41) |
                            (uint64_t(params.bits_per_sample - 1) << 36) | total;
    // Most significant byte first. 44100 Hz, stereo and 16 bits come out as 0A C4 42 F0 when the
    // total is below 2^32. A total of 2^36 or more would run into the depth bits.
    for (int i = 0; i < 8; ++i)
        info[10 + i] = static_cast<uint8_t>(packed >> (56 - 8 * i));
    std::vector<uint8_t> out(sizeof head + sizeof info + frames.size());
    memcpy(out.data(), head, sizeof head);
    memcpy(out.data() + sizeof head, info, sizeof info);
    std::copy(frames.begin(), frames.end(), out.begin() + sizeof head + sizeof info);
    return out;
}

}  // namespace

FixtureParams params_of(unsigned channels, unsigned bits, unsigned rate, unsigned blocksize, uint64_t samples)
{
    FixtureParams params;
    params.channels = channels;
    params.bits_per_sample = bits;
    params.sample_rate = rate;
    params.blocksize = blocksize;
    params.samples = samples;
    return params;
}

// Clearing the flag makes encode_flac withhold the total and refuse the encoder's seek back, so
// STREAMINFO keeps a total of 0.
FixtureParams unknown_total(FixtureParams params)
{
    params.rewrite_streaminfo = false;
    return params;
}

FixtureParams with_seek_table(FixtureParams params, unsigned spacing)
{
    params.seek_point_spacing = spacing;
    return params;
}

size_t frames_offset(const std::vector<uint8_t> &flac)
{
    size_t at = 4;
    for (;;) {
        if (at + 4 > flac.size())
            throw std::runtime_error("metadata runs past the end");
        const bool last = (flac[at] & 0x80) != 0;
        // Steps over the block's 4-byte header and its 24-bit length. A stream with STREAMINFO
        // alone gives 4 + 4 + 34 = 42. The last-block bit has to be read before this moves on.
        at += 4 + ((size_t(flac[at + 1]) << 16) | (size_t(flac[at + 2]) << 8) | flac[at + 3]);
        if (last)
            return at;
    }
}

// Each member is made from the ones before it, so the class must declare them in this order:
// initialisation follows the declarations, not this list.
EncodedFixture::EncodedFixture(const FixtureParams &fixture_params, uint32_t seed)
    : params(fixture_params), pcm(make_pcm(params, seed)), flac(encode_flac(params, pcm)),
      expected(expected_pcm_bytes(pcm, params.bits_per_sample))
{}

std::vector<uint8_t> EncodedFixture::from_sample(uint64_t sample) const
{
    // Sample 100 of a 16-bit stereo stream starts at byte 400. The sample may equal the total,
    // which gives an empty result, but not exceed it.
    const uint64_t offset = sample * params.channels * (params.bits_per_sample / 8);
    return std::vector<uint8_t>(expected.begin() + static_cast<long>(offset), expected.end());
}

// Goes through the given block sizes in turn, starting over as needed, until the samples are used
// up. The sizes must be above 0, or the position would not advance.
std::vector<uint8_t> encode_flac_variable(const FixtureParams &params, const std::vector<int32_t> &pcm,
                                          const std::vector<unsigned> &blocksizes)
{
    if (blocksizes.empty())
        throw std::runtime_error("no block sizes");
    std::vector<uint8_t> frames;
    unsigned smallest = 65535, largest = 0;
    uint64_t start = 0;
    for (size_t n = 0; start < params.samples; ++n) {
        const unsigned wanted = blocksizes[n % blocksizes.size()];
        const unsigned length = static_cast<unsigned>(std::min<uint64_t>(wanted, params.samples - start));
        // The last block is left out, since STREAMINFO's minimum does not count it. 6000 samples
        // in blocks of 4096 and 1024 end with one of 880, yet 1024 is declared as the smallest.
        if (start + length < params.samples) {
            smallest = std::min(smallest, length);
            largest = std::max(largest, length);
        }
        // One frame of `length` samples, encoded on its own.
        FixtureParams one = params;
        one.samples = length;
        // libFLAC takes no block size below 16; a shorter part is encoded as the short last block
        // of a stream with blocks of 16.
        one.blocksize = std::max(length, 16u);
        one.tags.clear();
        one.seek_point_spacing = 0;
        const std::vector<int32_t> part(pcm.begin() + static_cast<long>(start * params.channels),
                                        pcm.begin() + static_cast<long>((start + length) * params.channels));
        // Its header again, with the variable blocking strategy and numbered
        // by its first sample.
        const std::vector<uint8_t> frame = renumbered_frame(frames_of(encode_flac(one, part)), true, start);
        frames.insert(frames.end(), frame.begin(), frame.end());
        start += length;
    }
    // One block, or none, took up all the samples, so the loop noted no size. The length itself is
    // declared, at least 16.
    if (largest == 0)
        smallest = largest = static_cast<unsigned>(std::max<uint64_t>(params.samples, 16));
    return stream_of_frames(params, smallest, largest, params.samples, frames);
}

std::vector<uint8_t> encode_constant_blocks(const FixtureParams &params, uint64_t blocks,
                                            const std::vector<int32_t> &levels)
{
    if (levels.empty())
        throw std::runtime_error("no levels");
    // The frame of each distinct block, encoded on its own.
    std::vector<std::vector<uint8_t>> distinct;
    // Levels repeat after levels.size() blocks, so only that many frames are encoded. A long
    // stream then costs a renumbering per block and not an encoding.
    for (size_t k = 0; k < levels.size() && k < blocks; ++k) {
        FixtureParams one = params_of(params.channels, params.bits_per_sample, params.sample_rate,
                                      params.blocksize, params.blocksize);
        one.compression_level = 0;
        std::vector<int32_t> pcm(static_cast<size_t>(one.samples) * one.channels);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = constant_block_level(levels, k, static_cast<unsigned>(i % one.channels));
        distinct.push_back(frames_of(encode_flac(one, pcm)));
    }
    std::vector<uint8_t> frames;
    for (uint64_t n = 0; n < blocks; ++n) {
        // Fixed blocking numbers frames by their index, not by their first sample, so n is the
        // number even where the audio repeats.
        const std::vector<uint8_t> frame = renumbered_frame(distinct[n % distinct.size()], false, n);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return stream_of_frames(params, params.blocksize, params.blocksize, blocks * params.blocksize, frames);
}

// Gives the value encode_constant_blocks puts in a block, so a test can compute what to expect
// without keeping the PCM. With three levels, block 4 of channel 1 uses levels[2].
int32_t constant_block_level(const std::vector<int32_t> &levels, uint64_t block, unsigned channel)
{
    return levels[(block + channel) % levels.size()];
}

// Moves the frames to frames_at and fills the gap with PADDING blocks. Only their headers are
// stored, so a file of many gigabytes takes little memory. The gap must hold at least one 4-byte
// header.
std::shared_ptr<MemoryFile> make_sparse_flac_file(const std::vector<uint8_t> &flac, int64_t frames_at)
{
    const size_t metadata_end = frames_offset(flac);
    if (frames_at < static_cast<int64_t>(metadata_end) + 4)
        throw std::runtime_error("no room for padding before the frames");
    std::vector<uint8_t> metadata(flac.begin(), flac.begin() + static_cast<long>(metadata_end));
    // The old last block is no longer last: padding follows it.
    for (size_t at = 4;;) {
        const size_t next =
            at + 4 + ((size_t(metadata[at + 1]) << 16) | (size_t(metadata[at + 2]) << 8) | metadata[at + 3]);
        // The block that ends where the metadata ends is the last one. Its flag has to go, or a
        // reader would take the padding for frames.
        if (next == metadata_end) {
            metadata[at] &= 0x7F;
            break;
        }
        at = next;
    }

    auto file = std::make_shared<MemoryFile>();
    constexpr int64_t kMaxBlock = 0xFFFFFF;
    int64_t at = static_cast<int64_t>(metadata_end);
    // A run of bytes not stored yet, and where it begins. The first padding header directly
    // follows the metadata and joins its extent.
    std::vector<uint8_t> pending = std::move(metadata);
    int64_t pending_at = 0;
    while (at < frames_at) {
        const int64_t room = frames_at - at - 4;
        // A block length has 24 bits, so a wide gap takes several blocks. With room for 16777217,
        // a full block would leave 2 bytes, too few for a header; taking 8 off leaves 10, a header
        // and 6 bytes of padding.
        int64_t body = std::min(room, kMaxBlock);
        // Never leave less than a block header's worth behind.
        if (room - body > 0 && room - body < 4)
            body -= 8;
        const bool last = at + 4 + body == frames_at;
        const uint8_t header[4] = {static_cast<uint8_t>((last ? 0x80 : 0) | 1),
                                   static_cast<uint8_t>(body >> 16), static_cast<uint8_t>(body >> 8),
                                   static_cast<uint8_t>(body)};
        // After a padding body the next header no longer adjoins the run, so the run is stored and
        // a new one begins at this header.
        if (pending_at + static_cast<int64_t>(pending.size()) == at) {
            pending.insert(pending.end(), header, header + 4);
        } else {
            file->extents[pending_at] = std::move(pending);
            pending.assign(header, header + 4);
            pending_at = at;
        }
        at += 4 + body;
    }
    // The loop stores a run only when the next one begins, so the last is still waiting here.
    file->extents[pending_at] = std::move(pending);
    file->extents[frames_at] =
        std::vector<uint8_t>(flac.begin() + static_cast<long>(metadata_end), flac.end());
    file->sparse_size = frames_at + static_cast<int64_t>(flac.size() - metadata_end);
    return file;
}

}  // namespace test_fixtures
