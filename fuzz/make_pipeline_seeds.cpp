// Writes fuzz_pipeline's seeds: every file of the given folders, and a few
// long streams at low sample rates made here (long enough in seconds to be
// cut into segments, yet a few kilobytes), each behind a few option sets
// that reach the pipeline's paths (one pass and segments, --start and
// --until, raw and WAV, a stream and a seekable output, test beside decode,
// --keep-going), and the long streams with damaged frames to go on past.
//   make_pipeline_seeds OUT_DIR IN_DIR...
#include <stdio.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flac_damage.h"
#include "flac_fixture.h"
#include "pipeline_options.h"

namespace {

using fuzz_pipeline::Options;

struct NamedOptions {
    const char *name;
    Options options;
};

std::vector<NamedOptions> seed_options()
{
    std::vector<NamedOptions> sets;
    Options plain;
    plain.also_test = true;
    sets.push_back({"plain", plain});

    Options segments;
    segments.threads = 4;
    segments.wav = true;
    segments.seekable_output = true;
    segments.also_test = true;
    sets.push_back({"segments-wav", segments});

    Options part;
    part.threads = 3;
    part.start_ms = 1500;
    part.until_ms = 35000;
    part.seekable_output = true;
    sets.push_back({"part", part});

    Options unchecked;
    unchecked.threads = 2;
    unchecked.force_format = true;
    unchecked.wav = true;
    unchecked.check_md5 = false;
    unchecked.start_ms = 10;
    sets.push_back({"unchecked-wav", unchecked});

    Options keep_going;
    keep_going.threads = 4;
    keep_going.keep_going = true;
    keep_going.also_test = true;
    sets.push_back({"keep-going", keep_going});
    return sets;
}

// Steps that change once a block: constant subframes, a few bytes a frame.
std::vector<int32_t> staircase(const test_fixtures::FixtureParams &params)
{
    std::vector<int32_t> pcm;
    pcm.reserve(params.samples * params.channels);
    const int32_t range = 1 << (params.bits_per_sample - 2);
    for (uint64_t i = 0; i < params.samples; ++i)
        for (unsigned c = 0; c < params.channels; ++c)
            pcm.push_back(static_cast<int32_t>((i / params.blocksize * 37 + c * 11) % range) - range / 2);
    return pcm;
}

struct LongStream {
    const char *name;
    std::vector<uint8_t> flac;
};

std::vector<LongStream> long_streams()
{
    std::vector<LongStream> streams;
    test_fixtures::FixtureParams mono8 = test_fixtures::params_of(1, 8, 4000, 4096, 4096 * 40);
    mono8.seek_point_spacing = 16384;
    streams.push_back({"long-mono8", test_fixtures::encode_flac(mono8, staircase(mono8))});

    test_fixtures::FixtureParams stereo16 = test_fixtures::params_of(2, 16, 2000, 1152, 150000);
    stereo16.tags = {"TITLE=long", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3"};
    streams.push_back({"long-stereo16", test_fixtures::encode_flac(stereo16, staircase(stereo16))});

    test_fixtures::FixtureParams variable = test_fixtures::params_of(2, 8, 3000, 4096, 140000);
    streams.push_back({"long-variable8", test_fixtures::encode_flac_variable(variable, staircase(variable),
                                                                             {4096, 1000, 2500})});

    // Damage to go on past: the first frame, two apart, the last.
    for (size_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> damaged = streams[i].flac;
        const std::vector<test_fixtures::FrameSpan> frames = test_fixtures::frame_spans(damaged);
        for (const size_t frame : {size_t(0), frames.size() / 3, frames.size() / 2, frames.size() - 1})
            if (frames[frame].bytes >= 24)
                test_fixtures::flip_bit_in_frame(damaged, frames[frame]);
        streams.push_back({i == 0   ? "damaged-mono8"
                           : i == 1 ? "damaged-stereo16"
                                    : "damaged-variable8",
                           damaged});
    }
    return streams;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_seeds(const std::filesystem::path &out_dir, const std::string &stem,
                 const std::vector<uint8_t> &stream)
{
    for (const NamedOptions &named : seed_options()) {
        std::vector<uint8_t> seed = fuzz_pipeline::encode_options(named.options);
        seed.insert(seed.end(), stream.begin(), stream.end());
        const std::filesystem::path path = out_dir / (stem + "." + named.name);
        if (!test_fixtures::write_file(path.string(), seed)) {
            fprintf(stderr, "make_pipeline_seeds: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT_DIR IN_DIR...\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path out_dir = argv[1];
        std::filesystem::create_directories(out_dir);
        for (const LongStream &stream : long_streams())
            if (!write_seeds(out_dir, stream.name, stream.flac))
                return 1;
        for (int i = 2; i < argc; ++i) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file() && entry.path().extension() == ".flac" &&
                    !write_seeds(out_dir, entry.path().stem().string(), file_bytes(entry.path())))
                    return 1;
            }
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "make_pipeline_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
