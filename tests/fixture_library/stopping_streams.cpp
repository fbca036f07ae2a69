/*
 * Builds the streams on demand: each table entry pairs a case name with a function that encodes
 * its bytes when a test calls it.
 */
#include "stopping_streams.h"

#include "flac_edit.h"
#include "flac_fixture.h"

namespace test_fixtures {

namespace {

std::vector<uint8_t> changing_to(const FixtureParams &second)
{
    return make_changing_flac(params_of(2, 16, 44100, 1024, 20000), second);
}

}  // namespace

std::vector<uint8_t> make_cut_flac()
{
    std::vector<uint8_t> bytes = make_flac(params_of(2, 16, 44100, 1024, 40000));
    // Drops only the tail, so STREAMINFO at the front still declares all 40,000 samples.
    bytes.resize(bytes.size() * 6 / 10);
    return bytes;
}

const std::vector<StoppingStream> kStoppingStreams = {
    {"Cut", make_cut_flac},
    {"ChannelsChange", [] { return changing_to(params_of(1, 16, 44100, 1024, 20000)); }},
    {"RateChanges", [] { return changing_to(params_of(2, 16, 48000, 1024, 20000)); }},
    {"DepthChanges", [] { return changing_to(params_of(2, 8, 44100, 1024, 20000)); }},
};

}  // namespace test_fixtures
