// Drives the byte source and the decoder straight, over a source whose faults
// the input chooses: short reads, read errors, refused seeks and false sizes,
// which a well-behaved file never shows. Also feeds match_ext odd names.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "flacIO.h"
#include "flac_decore.h"
#include "flac_plugin.h"
#include "memory_protocol.h"

namespace {

// The first 8 bytes of the input choose the faults and the decoder's switches; the stream proper
// starts after them.
constexpr size_t kHeaderBytes = 8;
constexpr int kMaxSteps = 2000;

// Reads header[0] to header[6], so the caller must first check that the input holds kHeaderBytes.
void configure_faults(test_fixtures::MemoryFile &file, const uint8_t *header)
{
    // The added 1 keeps the limit at 1 to 256 bytes, since 0 stands for no short reads.
    file.max_read = header[0] & 0x80 ? 1 + header[1] : 0;
    // Seven bits and eight bits make an offset of 0 to 32,767; bytes 0x81 0x02, for example, put
    // the first read error at 258.
    if (header[2] & 0x80)
        file.read_error_from = (static_cast<int64_t>(header[2] & 0x7f) << 8) | header[3];
    if (header[4] & 0x80) {
        file.fail_seeks = true;
        file.seek_answer = header[4] & 1 ? -1 : -2;
    }
    switch (header[5] & 3) {
    case 1:
        file.fake_size = true;
        // Larger than a signed 32-bit integer can hold.
        file.size_answer = 3000000000LL;
        break;
    case 2:
        file.fake_size = true;
        file.size_answer = -1;
        break;
    case 3:
        file.fake_size = true;
        // Gives 0 to 24,735 whatever the stream's real length, so the answer may fall short of it
        // or exceed it.
        file.size_answer = header[6] * 97;
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeaderBytes)
        return 0;
    // The input need not hold a terminating zero, so the name ends at the first zero byte, after
    // 80 bytes or at the input's end.
    const std::string odd_name(reinterpret_cast<const char *>(data),
                               strnlen(reinterpret_cast<const char *>(data), size < 80 ? size : 80));
    match_ext(odd_name.c_str(), "flac,,mp3,a-very-long-extension-token-beyond-thirty-one-chars,");

    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data.assign(data + kHeaderBytes, data + size);
    configure_faults(*file, data);
    const std::string name = test_fixtures::register_memory_file(file);

    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    if (url_fopen(&pb, name.c_str(), URL_RDONLY) == 0) {
        {
            // Leaving the inner block destroys the decoder and then its source, both before
            // url_fclose closes the context beneath them.
            flac_io io(&pb, data[7] & 1);
            flac_decore decoder(&io);
            decoder.suppress_errors_ = data[6] & 1;
            if (decoder.open() == 1) {
                for (int i = 0; i < kMaxSteps; ++i) {
                    const bool ok = decoder.process_step();
                    if (!ok || decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM)
                        break;
                    // Seeks once, after the fourth good step. The test for a positive total also
                    // keeps the modulo from dividing by zero.
                    if (i == 3 && decoder.m_total_samples > 0)
                        decoder.seek_step(data[5] % decoder.m_total_samples);
                }
            }
            decoder.finish();
        }
        url_fclose(&pb);
    }
    test_fixtures::unregister_memory_file(name);
    return 0;
}
