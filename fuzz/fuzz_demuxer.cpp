// Drives the plug-in through the host session, as plghost does, over input
// bytes served from memory: probe (or force "flac_decore"), open, decode
// every packet through the codec, seek to samples taken from the input, read
// again, convert timestamps, close.
#include <stdint.h>

#include <vector>

#include "ffmpeg_api.h"
#include "host_session.h"
#include "in_process_plugin.h"
#include "memory_protocol.h"

namespace {

// Bounds the work per input: a hostile stream may hold very many tiny frames.
constexpr int kMaxReads = 2000;

uint64_t input_word(const uint8_t *data, size_t size, size_t at)
{
    uint64_t word = 0;
    for (size_t i = 0; i < 8 && size > 0; ++i)
        word = (word << 8) | data[(at + i * 131) % size];
    return word;
}

void read_blocks(host_session::Session &session)
{
    host_session::PcmBlock block;
    for (int i = 0; i < kMaxReads; ++i) {
        if (!session.read(block).ok() || block.samples == 0)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_plugin_in_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = test_fixtures::register_memory_file(std::vector<uint8_t>(data, data + size));
    const host_session::RuntimeUrl url{name};
    {
        host_session::Session session;
        // Open through the plug-in whatever the probe said: a host can force the format.
        if (session.open(url).kind == host_session::ErrorKind::not_recognised)
            session.open(url, "flac_decore");
        if (session.is_open()) {
            read_blocks(session);
            for (size_t i = 0; i < 3; ++i) {
                const uint64_t word = input_word(data, size, i * 7);
                const int rate = session.info().sample_rate > 0 ? session.info().sample_rate : 1;
                session.seek(i == 0 ? word : word % (static_cast<uint64_t>(rate) * 600));
                read_blocks(session);
                AVFormatContext *ctx = session.format_context();
                if (ctx->iformat->read_timestamp != nullptr) {
                    int64_t position = static_cast<int64_t>(input_word(data, size, i * 13));
                    ctx->iformat->read_timestamp(ctx, 0, &position, INT64_MAX);
                }
            }
        }
    }
    test_fixtures::unregister_memory_file(name);
    return 0;
}
