/*
 * Serves byte buffers held in memory to the runtime through a URLProtocol callback table.
 * register_memory_file puts a file into a process-wide map under a new name, and mem_open looks
 * that name up and hangs the file on the context. From then on the callbacks work on that one
 * MemoryFile, so its position, counters and fault settings are shared by the test and every
 * context open on the same name. The mutex covers the map, the name counter and the one-time
 * protocol registration, but not the files themselves.
 */
#include "memory_protocol.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "ffmpeg_api.h"

namespace test_fixtures {
namespace {

std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<MemoryFile>> registry;
// Only ever counts up, so a name is not handed out again after its file is unregistered.
uint64_t next_id = 1;

MemoryFile *file_of(URLContext *h)
{
    return static_cast<MemoryFile *>(h->priv_data);
}

int mem_open(URLContext *h, const char *filename, int)
{
    std::shared_ptr<MemoryFile> file = find_memory_file(filename);
    if (!file)
        return AVERROR(ENOENT);
    file->open_calls++;
    // Opening rewinds the file but keeps the counters and seek_targets, which therefore add up
    // over repeated opens.
    file->position = 0;
    // A raw pointer without ownership: the local shared_ptr ends with this function, so the
    // registry or the test must hold the file until the context is closed.
    h->priv_data = file.get();
    h->is_streamed = file->streamed ? 1 : 0;
    return 0;
}

int mem_read(URLContext *h, unsigned char *buf, int size)
{
    MemoryFile *file = file_of(h);
    file->read_calls++;
    if (file->read_error_from >= 0 && file->position >= file->read_error_from)
        return AVERROR_IO;
    const int64_t available = file->size() - file->position;
    int64_t count = size < 0 ? 0 : size;
    // mem_seek accepts targets beyond the end, which makes `available` negative; such a read
    // delivers 0 bytes.
    if (count > available)
        count = available < 0 ? 0 : available;
    if (file->max_read > 0 && count > file->max_read)
        count = file->max_read;
    // Shortens a read that would cross the error offset, so the bytes before it still arrive. With
    // read_error_from 100 and position 90, a request for 32 bytes gets 10, and the next read
    // starts at 100 and fails.
    if (file->read_error_from >= 0 && file->position + count > file->read_error_from)
        count = file->read_error_from - file->position;
    if (count > 0)
        file->copy_out(file->position, buf, static_cast<size_t>(count));
    file->position += count;
    file->bytes_read += count;
    return static_cast<int>(count);
}

int mem_write(URLContext *h, unsigned char *buf, int size)
{
    MemoryFile *file = file_of(h);
    if (file->sparse_size >= 0)
        return AVERROR_IO;
    if (size <= 0)
        return 0;
    const size_t end = static_cast<size_t>(file->position) + static_cast<size_t>(size);
    // A write beyond the end fills the gap with zeros: 5 bytes at position 20 of a 10-byte file
    // leave 25 bytes.
    if (file->data.size() < end)
        file->data.resize(end);
    memcpy(file->data.data() + file->position, buf, static_cast<size_t>(size));
    file->position = static_cast<int64_t>(end);
    return size;
}

offset_t mem_seek(URLContext *h, offset_t pos, int whence)
{
    MemoryFile *file = file_of(h);
    const int64_t size = file->size();
    // Handled ahead of fail_seeks, so a file whose seeks fail can still tell its size.
    if (whence == AVSEEK_SIZE) {
        file->size_calls++;
        return file->fake_size ? file->size_answer : size;
    }
    file->seek_calls++;
    if (file->fail_seeks)
        return file->seek_answer;
    int64_t target = pos;
    if (whence == SEEK_CUR)
        target = file->position + pos;
    else if (whence == SEEK_END && file->fake_size && file->size_answer < 0)
        return file->size_answer;  // the end of a resource of unknown size
    else if (whence == SEEK_END)
        target = (file->fake_size ? file->size_answer : size) + pos;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if (target < 0)
        return AVERROR(EINVAL);
    file->seek_targets.push_back(target);
    file->position = target;
    return target;
}

int mem_close(URLContext *h)
{
    file_of(h)->close_calls++;
    return 0;
}

URLProtocol memory_protocol = {"mem", mem_open, mem_read, mem_write, mem_seek, mem_close, nullptr};

}  // namespace

int64_t MemoryFile::size() const
{
    return sparse_size >= 0 ? sparse_size : static_cast<int64_t>(data.size());
}

void MemoryFile::copy_out(int64_t at, uint8_t *out, size_t count) const
{
    if (sparse_size < 0) {
        memcpy(out, data.data() + at, count);
        return;
    }
    memset(out, 0, count);
    const int64_t end = at + static_cast<int64_t>(count);
    // The extent that starts at or before `at`, then every one that starts before `end`.
    auto it = extents.upper_bound(at);
    if (it != extents.begin())
        --it;
    for (; it != extents.end() && it->first < end; ++it) {
        const int64_t from = std::max(at, it->first);
        const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
        // The extent stepped back to may end before `at`; then `to` is not above `from` and
        // nothing is copied. For 10 bytes at 1020 and a 50-byte extent at 1000, `from` is 1020,
        // `to` is 1030 and the copy starts 20 bytes into the extent.
        if (from < to)
            memcpy(out + (from - at), it->second.data() + (from - it->first), static_cast<size_t>(to - from));
    }
}

std::string register_memory_file(std::shared_ptr<MemoryFile> file)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    static bool registered = false;
    if (!registered) {
        register_protocol(&memory_protocol);
        registered = true;
    }
    const std::string name = "mem:" + std::to_string(next_id++);
    registry[name] = std::move(file);
    return name;
}

std::string register_memory_file(std::vector<uint8_t> data)
{
    auto file = std::make_shared<MemoryFile>();
    file->data = std::move(data);
    // Takes no lock here, because the other overload locks the same non-recursive mutex.
    return register_memory_file(std::move(file));
}

std::shared_ptr<MemoryFile> find_memory_file(const std::string &name)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

void unregister_memory_file(const std::string &name)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry.erase(name);
}

}  // namespace test_fixtures
