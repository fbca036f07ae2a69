// The plug-in's decoder over an in-memory file, as the tests of the decoding
// engine and the byte source build it: the byte context, the flac_io over it
// and the flac_decore over that; captured standard output; and a decode loop
// that collects every step's PCM. Needs the plug-in's sources (flacdec_static).
#ifndef TESTS_SUPPORT_DECODER_OVER_MEMORY_H
#define TESTS_SUPPORT_DECODER_OVER_MEMORY_H

#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"
#include "flacIO.h"
#include "flac_decore.h"
#include "memory_protocol.h"
#include "reference_decoder.h"

namespace test_fixtures {

// A byte context opened on a fault-injecting memory file; closed on destruction.
struct MemoryContext {
    std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();
    std::string name;
    ByteIOContext pb{};

    explicit MemoryContext(std::vector<uint8_t> data)
    {
        file->data = std::move(data);
        open();
    }
    explicit MemoryContext(std::shared_ptr<MemoryFile> shared) : file(std::move(shared)) { open(); }
    ~MemoryContext()
    {
        url_fclose(&pb);
        unregister_memory_file(name);
    }
    MemoryContext(const MemoryContext &) = delete;
    MemoryContext &operator=(const MemoryContext &) = delete;

    void open()
    {
        name = register_memory_file(file);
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

// `size` bytes, each unlike its neighbours, so that bytes from a wrong offset
// show.
inline std::vector<uint8_t> counting_bytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The decoder triple over a memory file: the byte source in buffered mode, as
// the demuxer builds it, and a decoder over it, not yet opened.
struct DecoderOverMemory {
    MemoryContext context;
    flac_io io;
    flac_decore decoder;
    explicit DecoderOverMemory(std::vector<uint8_t> data)
        : context(std::move(data)), io(&context.pb, 0), decoder(&io)
    {}
    explicit DecoderOverMemory(std::shared_ptr<MemoryFile> file)
        : context(std::move(file)), io(&context.pb, 0), decoder(&io)
    {}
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

// One decode step as the demuxer makes it.
inline DecodeStep decode_step(flac_decore &decoder)
{
    DecodeStep step;
    step.decoded = decoder.process_step();
    step.frames = decoder.frames_in_step();
    if (step.frames > 0)
        step.pcm.assign(decoder.m_pdata_pcm, decoder.m_pdata_pcm + decoder.m_pcm_size);
    return step;
}

// Decodes until the end of the stream or a failed step; the PCM of all steps.
inline std::vector<uint8_t> decode_all(flac_decore &decoder, std::vector<DecodeStep> *steps = nullptr)
{
    std::vector<uint8_t> pcm;
    for (int guard = 0; guard < 100000; ++guard) {
        if (decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        DecodeStep step = decode_step(decoder);
        pcm.insert(pcm.end(), step.pcm.begin(), step.pcm.end());
        const bool decoded = step.decoded;
        if (steps != nullptr)
            steps->push_back(std::move(step));
        if (!decoded)
            break;
    }
    return pcm;
}

}  // namespace test_fixtures

#endif
