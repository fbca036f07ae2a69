#include "flacIO.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Room for a converted name in Open; the host's own name fields are smaller.
constexpr size_t kMaxNameBytes = 4096;

// The host's byte calls take an int count.
constexpr uint32_t kMaxHostCount = 0x7fffffff;

// The byte source's interface is 32-bit: keep the low 32 bits, read as signed.
int32_t low_32_bits(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int host_count(uint32_t count)
{
    return static_cast<int>(count > kMaxHostCount ? kMaxHostCount : count);
}

}  // namespace

flac_io::flac_io(ByteIOContext *pb, int32_t direct) : m_pb(pb), m_direct(direct)
{
    url_fseek(m_pb, 0, SEEK_SET);
}

flac_io::~flac_io()
{
    url_close_buf(m_pb);
}

int32_t flac_io::Open(const wchar_t *name)
{
    if (name == nullptr)
        return -1;
    const size_t needed = wcstombs(nullptr, name, 0);
    if (needed == static_cast<size_t>(-1) || needed >= kMaxNameBytes)
        return -1;
    char converted[kMaxNameBytes];
    wcstombs(converted, name, sizeof converted);
    converted[needed] = '\0';
    url_fopen(m_pb, converted, URL_RDONLY);
    return 0;
}

int32_t flac_io::Close()
{
    url_fclose(m_pb);
    return 0;
}

int32_t flac_io::Read(void *buffer, uint32_t count, uint32_t *read)
{
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    int answer = 0;
    if (m_direct == 0) {
        answer = get_buffer(m_pb, bytes, host_count(count));
    } else {
        URLContext *protocol = url_fileno(m_pb);
        if (protocol != nullptr)
            answer = url_read(protocol, bytes, host_count(count));
    }
    // A negative answer is an I/O error, not a count.
    *read = answer < 0 ? 0 : static_cast<uint32_t>(answer);
    return 0;
}

// The host opens its files for reading, and put_buffer on such a context
// either overwrites buffered file bytes that later reads return or, with
// nothing buffered, never returns: nothing is written.
int32_t flac_io::Write(const void *, uint32_t, uint32_t *written)
{
    *written = 0;
    return -1;
}

int32_t flac_io::Seek(int32_t offset, uint32_t origin)
{
    // Equality with -1, not a sign test: other negative answers count as success.
    return url_fseek(m_pb, static_cast<offset_t>(offset), static_cast<int>(origin)) == -1 ? -1 : 0;
}

int32_t flac_io::Create(const wchar_t *)
{
    return -1;
}

int32_t flac_io::Delete()
{
    return -1;
}

int32_t flac_io::SetEOF()
{
    return -1;
}

int32_t flac_io::GetPosition()
{
    return low_32_bits(url_ftell(m_pb));
}

int32_t flac_io::GetSize()
{
    URLContext *protocol = url_fileno(m_pb);
    if (protocol == nullptr)
        return -1;
    return low_32_bits(url_filesize(protocol));
}

int32_t flac_io::GetName(wchar_t *dest)
{
    URLContext *protocol = url_fileno(m_pb);
    const size_t capacity = protocol == nullptr ? 1 : strlen(protocol->filename) + 1;
    return GetName(dest, capacity);
}

int32_t flac_io::GetName(wchar_t *dest, size_t capacity)
{
    if (dest == nullptr || capacity == 0)
        return 0;
    dest[0] = L'\0';
    URLContext *protocol = url_fileno(m_pb);
    if (protocol == nullptr)
        return 0;
    const size_t needed = mbstowcs(nullptr, protocol->filename, 0);
    if (needed == static_cast<size_t>(-1) || needed >= capacity)
        return 0;
    mbstowcs(dest, protocol->filename, needed + 1);
    return 0;
}

int32_t flac_io::is_feof()
{
    const int32_t position = low_32_bits(url_ftell(m_pb));
    return position >= GetSize() ? 1 : 0;
}
