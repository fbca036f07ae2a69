// What the session's tests share: the plug-in registered once, FLAC streams
// served from memory for the life of an object, and a session read to its end.
#ifndef TESTS_SESSION_SESSION_FIXTURE_H
#define TESTS_SESSION_SESSION_FIXTURE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "flac_plugin.h"
#include "host_session.h"
#include "memory_protocol.h"

namespace session_fixture {

inline void register_plugin()
{
    static plugin_info_s info;
    static const bool opened = (plugin_open(&info), true);
    (void)opened;
}

// A memory file registered for the life of the object.
class MemoryInput {
public:
    explicit MemoryInput(std::shared_ptr<test_fixtures::MemoryFile> file)
    {
        register_plugin();
        name_ = test_fixtures::register_memory_file(std::move(file));
    }
    MemoryInput(std::vector<uint8_t> bytes, bool streamed)
        : MemoryInput(memory_file(std::move(bytes), streamed))
    {}
    ~MemoryInput() { test_fixtures::unregister_memory_file(name_); }
    MemoryInput(const MemoryInput &) = delete;
    MemoryInput &operator=(const MemoryInput &) = delete;

    const std::string &name() const { return name_; }
    host_session::RuntimeUrl url() const { return {name_}; }

private:
    static std::shared_ptr<test_fixtures::MemoryFile> memory_file(std::vector<uint8_t> bytes, bool streamed)
    {
        auto file = std::make_shared<test_fixtures::MemoryFile>();
        file->data = std::move(bytes);
        file->streamed = streamed;
        return file;
    }

    std::string name_;
};

struct Drained {
    host_session::Status status;  // of the last read
    std::vector<uint8_t> pcm;
    std::vector<uint64_t> first_samples;  // of each block
};

inline Drained read_to_end(host_session::Session &session)
{
    Drained drained;
    host_session::PcmBlock block;
    for (int reads = 0; reads < 100000; ++reads) {
        drained.status = session.read(block);
        if (!drained.status.ok() || block.samples == 0)
            break;
        drained.first_samples.push_back(block.first_sample);
        drained.pcm.insert(drained.pcm.end(), block.bytes.begin(), block.bytes.end());
    }
    return drained;
}

}  // namespace session_fixture

#endif
