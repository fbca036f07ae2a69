// flac_io: the decoder's only way to the file, a thin adapter over the byte
// context the host opened.
//
// Contract:
// - The adapter borrows the ByteIOContext; it never opens, closes or frees the
//   host's file (the destructor only flushes through url_close_buf).
// - It keeps no position, buffer or end-of-file state of its own; every answer
//   reflects the byte context at the moment of the call.
// - Positions, offsets and sizes are 32-bit signed: the host's 64-bit answers
//   are cut to their low 32 bits. Files of 2 GiB or more are out of range.
// - Read stores the host's count in *read and returns 0. A short count and 0
//   at the end are passed on as they come; a negative count from the host (an
//   I/O error) is reported as 0 bytes. What they mean is the caller's call.
// - Seek answers -1 only when the host answers exactly -1, 0 otherwise.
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
    // Refused: -1 with 0 bytes written. The host's context is a reader, which
    // put_buffer would corrupt or hang on.
    int32_t Write(const void *buffer, uint32_t count, uint32_t *written);
    int32_t Seek(int32_t offset, uint32_t origin);
    int32_t Create(const wchar_t *name);
    int32_t Delete();
    int32_t SetEOF();
    int32_t GetPosition();
    // -1 when there is no protocol context behind the byte context.
    int32_t GetSize();
    // The protocol context's name as wide characters with the terminating NUL.
    // The one-argument form relies on `dest` holding the name's length in
    // bytes plus one; the sized form writes at most `capacity` characters. A
    // name that does not fit or does not convert gives the empty name.
    int32_t GetName(wchar_t *dest);
    int32_t GetName(wchar_t *dest, size_t capacity);
    // 1 when the position is at or past the size (signed 32-bit), else 0; a
    // negative size always counts as the end.
    int32_t is_feof();

    ByteIOContext *m_pb;
    int32_t m_direct;
};

#endif
