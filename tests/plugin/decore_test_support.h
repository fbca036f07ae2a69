// Helpers of the decoding-engine tests: a byte context over an in-memory file,
// captured standard output, and a decode loop that collects every step's PCM.
#ifndef TESTS_PLUGIN_DECORE_TEST_SUPPORT_H
#define TESTS_PLUGIN_DECORE_TEST_SUPPORT_H

#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_decore.h"
#include "flacIO.h"
#include "ffmpeg_api.h"
#include "memory_protocol.h"

namespace decore_test {

// A byte context opened on a fault-injecting memory file; closed on destruction.
struct MemoryContext {
    std::shared_ptr<test_support::MemoryFile> file = std::make_shared<test_support::MemoryFile>();
    std::string name;
    ByteIOContext pb{};

    explicit MemoryContext(std::vector<uint8_t> data)
    {
        file->data = std::move(data);
        open();
    }
    explicit MemoryContext(std::shared_ptr<test_support::MemoryFile> shared) : file(std::move(shared)) { open(); }
    ~MemoryContext()
    {
        url_fclose(&pb);
        test_support::unregister_memory_file(name);
    }
    MemoryContext(const MemoryContext &) = delete;
    MemoryContext &operator=(const MemoryContext &) = delete;

    void open()
    {
        name = test_support::register_memory_file(file);
        // Read-only, as a host opens its files.
        EXPECT_EQ(url_fopen(&pb, name.c_str(), URL_RDONLY), 0);
    }

    // Puts the byte context at `position` with nothing buffered, as if the host
    // had got there; positions past 2 GiB show how the 32-bit interface cuts them.
    void place_at(int64_t position)
    {
        pb.pos = position;
        pb.buf_ptr = pb.buf_end = pb.buffer;
    }
};

// Standard output written by `body`.
inline std::string captured_stdout(const std::function<void()> &body)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// One decode step as the demuxer runs it.
struct Step {
    bool decoded = false;
    uint32_t frames = 0;
    std::vector<uint8_t> pcm;
};

inline Step decode_step(flac_decore &decoder)
{
    Step step;
    decoder.begin_step();
    step.decoded = decoder.process_single();
    decoder.end_step();
    step.frames = decoder.frames_in_step();
    if (step.frames > 0)
        step.pcm.assign(decoder.m_pdata_pcm, decoder.m_pdata_pcm + decoder.m_pcm_size);
    return step;
}

// Decodes until the end of the stream or a failed step; the PCM of all steps.
inline std::vector<uint8_t> decode_all(flac_decore &decoder, std::vector<Step> *steps = nullptr)
{
    std::vector<uint8_t> pcm;
    for (int guard = 0; guard < 100000; ++guard) {
        if (decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        Step step = decode_step(decoder);
        pcm.insert(pcm.end(), step.pcm.begin(), step.pcm.end());
        const bool decoded = step.decoded;
        if (steps != nullptr)
            steps->push_back(std::move(step));
        if (!decoded)
            break;
    }
    return pcm;
}

}  // namespace decore_test

#endif
