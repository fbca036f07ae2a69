// Writes FLAC files made from synthesised signals: the demo file that
// scripts/demo.sh probes, inspects and decodes, and the fuzzers' seed inputs.
//
//   make_flac_fixture --demo OUT.flac
//   make_flac_fixture --seeds DIR
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "flac_fixture.h"

using test_fixtures::FixtureParams;

namespace {

// Returns the process exit status for main: 0 once the file is written, 1 when it cannot be. An
// encoder failure leaves as an exception instead, which main catches.
int write_demo(const std::string &path)
{
    FixtureParams params;
    // 132,300 samples per channel, three seconds at the default 44,100 Hz; the COMMENT tag states
    // that length too, so the two change together.
    params.samples = 44100 * 3;
    params.tags = {"TITLE=Demo tone",
                   "ARTIST=flacdec_plugin",
                   "ALBUM=Fixtures",
                   "DATE=2026",
                   "TRACKNUMBER=1",
                   "GENRE=Test",
                   "COMMENT=Three seconds of synthesised tones"};
    // One seek point per second at the default rate.
    params.seek_point_spacing = 44100;
    return test_fixtures::write_file(path, test_fixtures::make_flac(params)) ? 0 : 1;
}

int write_seeds(const std::string &dir)
{
    struct Seed {
        const char *name;
        unsigned channels, bits, rate, blocksize;
        uint64_t samples;
        bool tagged;
    };
    // Each length leaves a short last block: tiny16 has 100 samples in blocks of 16, so six full
    // blocks and one of 4.
    const Seed seeds[] = {
        {"mono8", 1, 8, 8000, 256, 700, false},      {"stereo8", 2, 8, 11025, 192, 500, true},
        {"mono16", 1, 16, 22050, 576, 1500, true},   {"stereo16", 2, 16, 44100, 1152, 2500, true},
        {"six16", 6, 16, 48000, 256, 600, false},    {"eight16", 8, 16, 44100, 128, 300, true},
        {"stereo24", 2, 24, 48000, 512, 600, false}, {"tiny16", 2, 16, 44100, 16, 100, false},
    };
    for (const Seed &seed : seeds) {
        FixtureParams params;
        params.channels = seed.channels;
        params.bits_per_sample = seed.bits;
        params.sample_rate = seed.rate;
        params.blocksize = seed.blocksize;
        params.samples = seed.samples;
        params.compression_level = 3;
        if (seed.tagged)
            params.tags = {"TITLE=seed", "ARTIST=a", "DATE=1999", "TRACKNUMBER=3/12", "GENRE=g"};
        // The first failed write ends the run, leaving the seeds already written in place. `dir`
        // must exist as far as this function goes, since it makes no directory.
        if (!test_fixtures::write_file(dir + "/" + seed.name + ".flac", test_fixtures::make_flac(params)))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s --demo OUT.flac | --seeds DIR\n", argv[0]);
        return 2;
    }
    try {
        if (strcmp(argv[1], "--demo") == 0)
            return write_demo(argv[2]);
        if (strcmp(argv[1], "--seeds") == 0)
            return write_seeds(argv[2]);
    } catch (const std::exception &e) {
        fprintf(stderr, "make_flac_fixture: %s\n", e.what());
        return 1;
    }
    // Reached when argv[1] is neither option, as both branches above return. Status 2 marks wrong
    // usage, 1 a failed run.
    fprintf(stderr, "usage: %s --demo OUT.flac | --seeds DIR\n", argv[0]);
    return 2;
}
