// flac_io: the decoder's only way to the file, a thin adapter over the byte
// context the host opened.
//
// Contract:
// - The adapter borrows the ByteIOContext; it never opens, closes or frees the
//   host's file, and it never writes to it: the read context of a host has no
//   use for writes (put_buffer overwrites buffered file data there), and
//   hosts built without muxers do not even offer the write calls.
// - It keeps no position, buffer or end-of-file state of its own; every answer
//   reflects the byte context at the moment of the call.
// - Two widths. The 64-bit methods (Seek64, GetPosition64, GetSize64,
//   is_feof64) carry the host's offsets unchanged and are what the decoder
//   uses, so files of any size work. The 32-bit ones (Seek, GetPosition,
//   GetSize, is_feof) are kept for other callers: they cut the host's answers
//   to their low 32 bits, so files of 2 GiB or more are out of their range.
// - Read stores the host's count in *read and returns 0. A short count and 0
//   at the end are passed on as they come; a negative count from the host (an
//   I/O error) is reported as 0 bytes. GetError tells the two apart.
// - Seeks accept SEEK_SET, SEEK_CUR and SEEK_END; SEEK_END is turned into an
//   absolute target, since a host's url_fseek refuses it. Any negative
//   answer of the host is a failure (-1), whatever its value.
// - A negative size means the host does not know it (a pipe, say).
// - Asking the host for the size is dear: a real file protocol refuses the
//   size request and measures with two lseeks. GetSize64 always asks and
//   remembers the answer; is_feof64 goes by the remembered one while the
//   position is short of it, and asks again after a seek, at the end and
//   while the size is unknown, so its answers are those of a fresh size.
#ifndef FLACDEC_PLUGIN_FLACIO_H
#define FLACDEC_PLUGIN_FLACIO_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "flac_host_api.h"

#define FLACDEC_EXPORT __attribute__((visibility("default")))

class FLACDEC_EXPORT flac_io {
public:
    // Read mode 0 reads through the byte context's buffer (get_buffer); any
    // other value reads straight from its protocol context (url_read).
    // Rewinds the byte context to the file's first byte.
    flac_io(ByteIOContext *pb, int32_t direct);
    virtual ~flac_io();

    flac_io(const flac_io &) = delete;
    flac_io &operator=(const flac_io &) = delete;

    // Opens the wide name, converted to the locale's multibyte form, on the
    // byte context. 0 when the name was handed to the host (whatever it
    // answered), -1 when it does not convert or does not fit.
    int32_t Open(const wchar_t *name);
    int32_t Close();
    int32_t Read(void *buffer, uint32_t count, uint32_t *read);
    // Always -1 with *written 0: the byte source is read-only.
    int32_t Write(const void *buffer, uint32_t count, uint32_t *written);
    // 0, or -1 when the host refuses the seek or the origin is not one of
    // SEEK_SET, SEEK_CUR and SEEK_END.
    int32_t Seek(int32_t offset, uint32_t origin);
    int32_t Seek64(int64_t offset, uint32_t origin);
    int32_t Create(const wchar_t *name);
    int32_t Delete();
    int32_t SetEOF();
    int32_t GetPosition();
    int64_t GetPosition64();
    // -1 when there is no protocol context behind the byte context.
    int32_t GetSize();
    // Asks the host, and remembers the answer for is_feof64.
    int64_t GetSize64();
    // The byte context's sticky error: 0, or the negative code of a failed read.
    int32_t GetError();
    // The protocol context's name as wide characters with the terminating NUL.
    // The one-argument form relies on `dest` holding the name's length in
    // bytes plus one; the sized form writes at most `capacity` characters. A
    // name that does not fit or does not convert gives the empty name.
    int32_t GetName(wchar_t *dest);
    int32_t GetName(wchar_t *dest, size_t capacity);
    // 1 when the position is at or past the size (signed 32-bit), else 0; a
    // negative size always counts as the end.
    int32_t is_feof();
    // 1 at the end of input, else 0. With a known size: the position is at or
    // past it. With an unknown one: a read has run into the end (url_feof)
    // and did not fail, since the end is only where a read delivers nothing.
    int32_t is_feof64();

    ByteIOContext *m_pb;
    int32_t m_direct;

private:
    // The host's last size answer; m_size_current false until the first
    // and after every seek.
    int64_t m_size = -1;
    bool m_size_current = false;
};

#endif
