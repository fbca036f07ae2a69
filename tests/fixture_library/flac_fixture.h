// FLAC fixtures encoded in memory from PCM the caller knows, so that every
// decoded sample can be checked against its source.
#ifndef TESTS_SUPPORT_FLAC_FIXTURE_H
#define TESTS_SUPPORT_FLAC_FIXTURE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_protocol.h"

namespace test_fixtures {

// A PICTURE block; the data need not be an image, libFLAC stores any bytes.
struct FixturePicture {
    uint32_t type = 3;  // front cover
    std::string mime_type = "image/png";
    std::string description;
    uint32_t width = 0, height = 0, depth = 0;
    std::vector<uint8_t> data;
};

struct FixtureParams {
    unsigned channels = 2;
    unsigned bits_per_sample = 16;
    unsigned sample_rate = 44100;
    unsigned blocksize = 4096;
    uint64_t samples = 10000;  // per channel
    unsigned compression_level = 5;
    // False: the encoder cannot seek back, so STREAMINFO keeps a total of 0
    // samples and no frame sizes.
    bool rewrite_streaminfo = true;
    // Vorbis comments, "NAME=value" each; none means no VORBIS_COMMENT block.
    std::vector<std::string> tags;
    std::vector<FixturePicture> pictures;
    // Adds a SEEKTABLE with a point every `seek_point_spacing` samples (0: none).
    unsigned seek_point_spacing = 0;
};

// The defaults with the stream's layout, rate, block size and length set.
FixtureParams params_of(unsigned channels, unsigned bits, unsigned rate, unsigned blocksize,
                        uint64_t samples);

// `params` from an encoder that cannot seek back: STREAMINFO without a total.
FixtureParams unknown_total(FixtureParams params);
// `params` with a SEEKTABLE of a point every `spacing` samples.
FixtureParams with_seek_table(FixtureParams params, unsigned spacing);

// Interleaved PCM: a few tones plus noise from `seed`, spanning the depth's full range.
std::vector<int32_t> make_pcm(const FixtureParams &params, uint32_t seed = 1);

// The FLAC stream of `pcm` (interleaved, params.samples × params.channels values).
// Throws std::runtime_error when the encoder refuses the parameters.
std::vector<uint8_t> encode_flac(const FixtureParams &params, const std::vector<int32_t> &pcm);

// make_pcm and encode_flac in one go.
std::vector<uint8_t> make_flac(const FixtureParams &params, uint32_t seed = 1);

// The bytes the plug-in hands out for `pcm`: 8-bit as unsigned (sample + 128),
// 16-bit signed little-endian.
std::vector<uint8_t> expected_pcm_bytes(const std::vector<int32_t> &pcm, unsigned bits_per_sample);

// A fixture with its source PCM and the bytes it decodes to.
struct EncodedFixture {
    FixtureParams params;
    std::vector<int32_t> pcm;
    std::vector<uint8_t> flac;
    std::vector<uint8_t> expected;  // expected_pcm_bytes of pcm

    explicit EncodedFixture(const FixtureParams &params, uint32_t seed = 1);
    // The expected bytes from the per-channel sample `sample` on.
    std::vector<uint8_t> from_sample(uint64_t sample) const;
};

// The stream of `pcm` with variable block sizes: its frames hold
// blocksizes[0], blocksizes[1], ... samples in turn (starting over at the end
// of the list) and are numbered by their first sample, as the variable
// blocking strategy has them. STREAMINFO gives the smallest and largest block,
// the total, no frame sizes and no MD5.
std::vector<uint8_t> encode_flac_variable(const FixtureParams &params, const std::vector<int32_t> &pcm,
                                          const std::vector<unsigned> &blocksizes);

// A long stream made cheap: `blocks` frames of params.blocksize samples
// (65,535, say, for gigabytes of PCM in a few hundred kilobytes), frame n
// holding in channel c the constant constant_block_level(levels, n, c).
// Each distinct frame is encoded once by libFLAC++ and repeated under the
// frame numbers; STREAMINFO gives the total and no MD5.
std::vector<uint8_t> encode_constant_blocks(const FixtureParams &params, uint64_t blocks,
                                            const std::vector<int32_t> &levels);
// levels[(block + channel) mod the number of levels].
int32_t constant_block_level(const std::vector<int32_t> &levels, uint64_t block, unsigned channel);

// Where the frames of `flac` begin: the first byte after its metadata.
size_t frames_offset(const std::vector<uint8_t> &flac);

// `flac` as a sparse memory file whose frames begin at byte `frames_at`
// (beyond 4 GiB, say): PADDING blocks of zeros fill the room after the
// metadata, which costs no memory.
std::shared_ptr<MemoryFile> make_sparse_flac_file(const std::vector<uint8_t> &flac, int64_t frames_at);

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
// `file`'s bytes at `path`, its zeros left as holes: a sparse memory file of
// several GiB costs the disk only its extents.
bool write_sparse_file(const std::string &path, const MemoryFile &file);
std::vector<uint8_t> read_file(const std::string &path);

}  // namespace test_fixtures

#endif
