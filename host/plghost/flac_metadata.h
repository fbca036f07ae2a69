// What a FLAC file's metadata blocks say beyond what the input format hands
// the host: every Vorbis comment and every picture, read with libFLAC's
// metadata API.
#ifndef HOST_PLGHOST_FLAC_METADATA_H
#define HOST_PLGHOST_FLAC_METADATA_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct FlacPicture {
    uint32_t type = 0;      // the APIC picture type (3: front cover)
    std::string type_name;  // libFLAC's words for the type ("Cover (front)")
    std::string mime_type;
    std::string description;
    uint64_t size = 0;               // bytes of picture data
    uint32_t width = 0, height = 0;  // pixels; 0 when the file does not say
};

struct FlacMetadata {
    // Name and value of each comment, in stored order. A comment without
    // "=" is all name.
    std::vector<std::pair<std::string, std::string>> comments;
    std::vector<FlacPicture> pictures;
    int64_t file_size = -1;  // bytes; -1 for anything but a regular file
};

// Reads `path` when it is a regular file (an ID3v2 tag before the stream is
// skipped). Anything else (standard input, a pipe, a FIFO) could not be read
// again from its start, so it gives nothing; nor does a file that is not
// FLAC or whose metadata cannot be read.
FlacMetadata read_flac_metadata(const std::string &path);

// The speaker mask of the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment of
// `path` (read as read_flac_metadata reads it, pictures left unread), as
// `flac -d` takes it: the first such comment (the name in any letter case),
// "0x" and hexadecimal digits, with one bit set per channel. 0 when there is
// none or it does not fit `channels`.
uint32_t tagged_channel_mask(const std::string &path, unsigned channels);

#endif
