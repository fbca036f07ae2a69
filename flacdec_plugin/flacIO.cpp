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

// The host's file stays open: av_close_input_file closes it after the format.
flac_io::~flac_io() {}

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

int32_t flac_io::Write(const void *, uint32_t, uint32_t *written)
{
    if (written != nullptr)
        *written = 0;
    return -1;
}

int32_t flac_io::Seek(int32_t offset, uint32_t origin)
{
    return Seek64(offset, origin);
}

int32_t flac_io::Seek64(int64_t offset, uint32_t origin)
{
    offset_t target = offset;
    int whence = static_cast<int>(origin);
    if (origin == SEEK_END) {
        // url_fseek takes SEEK_SET and SEEK_CUR only.
        const int64_t size = GetSize64();
        if (size < 0 || __builtin_add_overflow(size, offset, &target))
            return -1;
        whence = SEEK_SET;
    } else if (origin != SEEK_SET && origin != SEEK_CUR) {
        return -1;
    }
    // The size is asked again after a seek, where an input that grows or
    // misreports it can show.
    m_size_current = false;
    // Hosts answer -1 from the OS, -22 for what they refuse, -32 without a
    // seek function: every negative answer is a failure.
    return url_fseek(m_pb, target, whence) < 0 ? -1 : 0;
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
    return low_32_bits(GetPosition64());
}

int64_t flac_io::GetPosition64()
{
    return url_ftell(m_pb);
}

int32_t flac_io::GetSize()
{
    return low_32_bits(GetSize64());
}

int64_t flac_io::GetSize64()
{
    // url_filesize takes the protocol context; url_fsize would take the byte context.
    URLContext *protocol = url_fileno(m_pb);
    m_size = protocol == nullptr ? -1 : url_filesize(protocol);
    m_size_current = true;
    return m_size;
}

int32_t flac_io::GetError()
{
    return url_ferror(m_pb);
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
    return GetPosition() >= GetSize() ? 1 : 0;
}

int32_t flac_io::is_feof64()
{
    const int64_t position = GetPosition64();
    // Short of a known size the input cannot have ended: no need to ask.
    if (m_size_current && m_size >= 0 && position < m_size)
        return 0;
    const int64_t size = GetSize64();
    if (size >= 0)
        return position >= size ? 1 : 0;
    // A pipe: its size is unknown, not zero. A failed read sets the end flag
    // too, but that is no end of the stream.
    return url_feof(m_pb) != 0 && url_ferror(m_pb) == 0 ? 1 : 0;
}
