// Whole-file decode: the plug-in driven through the host session (open,
// packets through the codec, close) against a bare libFLAC++ decoder over the same
// in-memory stream. The ratio of the two is the plug-in's overhead.
//   build/bench/decode_bench [--benchmark_filter=...]
#include <string.h>

#include <vector>

#include <FLAC++/decoder.h>
#include <benchmark/benchmark.h>

#include "flac_fixture.h"
#include "flac_plugin.h"
#include "host_session.h"
#include "memory_protocol.h"

namespace {

using test_fixtures::FixtureParams;

// Times the decoding of identical FLAC bytes by two routes. MemoryDecoder hands them straight to
// libFLAC++, while BM_plugin_through_host registers them as a memory file and reads it through a
// host session. Both take their input from fixture, which builds a stream on first request and
// keeps it, so making it stays outside the timed loops. Both count 44100 * 20 = 882000 items per
// iteration whatever the channel count, so their rates can be compared directly.
FixtureParams params_for(int channels, int bits)
{
    FixtureParams params;
    params.channels = static_cast<unsigned>(channels);
    params.bits_per_sample = static_cast<unsigned>(bits);
    params.samples = 44100 * 20;
    return params;
}

// The cache is indexed directly, so channels must be 0 to 8 and bits 0 to 16. It is static, so the
// returned reference stays valid for the rest of the program.
const std::vector<uint8_t> &fixture(int channels, int bits)
{
    static std::vector<uint8_t> cache[9][17];
    std::vector<uint8_t> &bytes = cache[channels][bits];
    if (bytes.empty())
        bytes = test_fixtures::make_flac(params_for(channels, bits));
    return bytes;
}

void ensure_plugin()
{
    static plugin_info_s info;
    // The comma expression calls plugin_open and yields true; as the initialiser of a static it
    // runs on the first call only.
    static bool opened = (plugin_open(&info), true);
    (void)opened;
}

class MemoryDecoder : public FLAC::Decoder::Stream {
public:
    // Keeps a reference, not a copy, so the vector must outlive the decoder.
    explicit MemoryDecoder(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    size_t pcm_bytes = 0;

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *count) override
    {
        const size_t left = bytes_.size() - position_;
        if (left == 0) {
            *count = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *count = *count < left ? *count : left;
        // With 10000 bytes left and room for 8192, the first call copies 8192 and the second 1808;
        // the third reports the end of the stream.
        memcpy(buffer, bytes_.data() + position_, *count);
        position_ += *count;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const[]) override
    {
        pcm_bytes += frame->header.blocksize * frame->header.channels * 2;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    void error_callback(FLAC__StreamDecoderErrorStatus) override {}

private:
    const std::vector<uint8_t> &bytes_;
    size_t position_ = 0;
};

void BM_libflac_alone(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes =
        fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Built afresh in each iteration, since position_ only moves forward; setup and finish are
        // therefore timed too.
        MemoryDecoder decoder(bytes);
        decoder.init();
        decoder.process_until_end_of_stream();
        decoder.finish();
        benchmark::DoNotOptimize(decoder.pcm_bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(params_for(1, 16).samples));
}

void BM_plugin_through_host(benchmark::State &state)
{
    ensure_plugin();
    const std::vector<uint8_t> &bytes =
        fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Registered once before the loop and removed after it, so neither step is timed.
    const std::string name = test_fixtures::register_memory_file(bytes);
    host_session::PcmBlock block;
    for (auto _ : state) {
        host_session::Session session;
        if (!session.open(host_session::RuntimeUrl{name}, "flac_decore").ok()) {
            state.SkipWithError("open failed");
            // SkipWithError does not leave the loop by itself. After the break, the file is still
            // unregistered below.
            break;
        }
        size_t total = 0;
        // A failed read ends the loop just as a block without samples does.
        while (session.read(block).ok() && block.samples > 0)
            total += block.bytes.size();
        session.close();
        benchmark::DoNotOptimize(total);
    }
    test_fixtures::unregister_memory_file(name);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(params_for(1, 16).samples));
}

}  // namespace

// Each pair is channels, then bits. Both benchmarks list the same pairs, so every plug-in result
// has its libFLAC counterpart.
BENCHMARK(BM_libflac_alone)->Args({2, 16})->Args({1, 8})->Args({8, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plugin_through_host)->Args({2, 16})->Args({1, 8})->Args({8, 16})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
