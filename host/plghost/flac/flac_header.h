// What a FLAC stream's metadata says (STREAMINFO's signature, the Vorbis
// comments, the pictures), taken from the bytes a session's open reads as it
// reads them: the observer of the open. A path, a pipe, a FIFO and standard
// input give the same answer, and the input is read once.
#ifndef HOST_PLGHOST_FLAC_HEADER_H
#define HOST_PLGHOST_FLAC_HEADER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "flac_blocks.h"
#include "flac_metadata.h"
#include "host_session.h"
#include "stream_signature.h"

struct FlacHeader {
    // What the input's first bytes are, for the words of a header that did
    // not read.
    enum class Start {
        unknown,   // nothing was recorded (no observed open)
        empty,     // the input holds no byte
        not_flac,  // neither "fLaC" nor an ID3v2 tag
        flac,
    };
    Start start = Start::unknown;
    // Every metadata block was in the bytes recorded. False for a stream cut
    // inside its metadata, and for metadata longer than the record holds.
    bool whole = false;
    // The record reached its limit before the metadata's end: the blocks
    // past it (their comments, their pictures) are not in `metadata`.
    bool cut_by_limit = false;
    // The input ended inside the metadata, which libFLAC found sound as
    // far as it went: the open read up to the input's end, and the record
    // holds every byte before it.
    bool ends_in_metadata = false;
    StreamSignature signature;
    // STREAMINFO's smallest and largest block, in samples; 0 without it.
    unsigned min_blocksize = 0, max_blocksize = 0;
    FlacMetadata metadata;
    // What is wrong with the metadata blocks recorded, and the one libFLAC
    // would not read (SIZE_MAX: none), where it stopped reading them.
    BlockCheck blocks;
    size_t refused_block = SIZE_MAX;
};

// Records the first bytes of an input as its reader reads them, up to the end
// of the metadata or `limit` bytes, whichever comes first, and parses them
// with libFLAC's decoder (past an ID3v2 tag too). The bytes are the file's,
// hence hostile: libFLAC checks every length against the bytes it has.
class FlacHeaderReader {
public:
    // Enough for any sane metadata: a block holds at most 16 MiB, and
    // pictures are the only large ones. A longer header (several huge
    // pictures, a huge ID3v2 tag) is parsed up to here: STREAMINFO comes
    // first, so the signature is still read, and the later blocks are left
    // out, with `cut_by_limit` set.
    static constexpr size_t kRecordLimit = size_t(16) << 20;

    explicit FlacHeaderReader(size_t limit = kRecordLimit);

    // The observer to hand Session::open; it calls take().
    host_session::ByteObserver observer();
    // Takes what a read at `offset` adds to the bytes recorded so far: only
    // bytes that continue them count (a reader may go back and read again).
    // A `size` of 0 says the input ends at `offset`.
    void take(uint64_t offset, const uint8_t *bytes, size_t size);
    // What the bytes recorded say; the record is freed.
    FlacHeader header();

private:
    // Parses the bytes recorded; true once nothing more is needed.
    bool parse();

    size_t limit_;
    std::vector<uint8_t> record_;
    size_t next_parse_ = 4096;  // most metadata lies in the first few kilobytes
    bool finished_ = false;     // parsed whole, or no more bytes are recorded
    bool out_of_memory_ = false;
    bool damaged_ = false;      // libFLAC refused a block
    bool ran_out_ = false;      // the last parse ended with the bytes, inside the metadata
    bool input_ended_ = false;  // the input ends where the record does
    FlacHeader header_;
};

#endif
