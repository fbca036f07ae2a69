// What a FLAC file's metadata blocks say beyond what the input format hands
// the host: every Vorbis comment and every picture (flac_header.h reads them
// from the bytes a session's open read), and the speaker mask a comment sets.
#ifndef HOST_PLGHOST_FLAC_METADATA_H
#define HOST_PLGHOST_FLAC_METADATA_H

#include <stddef.h>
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
    // The indexes in `comments` of those without "=", shown as they are.
    std::vector<size_t> unsplit_comments;
    std::vector<FlacPicture> pictures;
    int64_t file_size = -1;  // bytes of the whole input; -1 when unknown (a pipe, a FIFO)
};

// The speaker mask of the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, as
// `flac -d` takes it: the first such comment (the name in any letter case),
// "0x" and hexadecimal digits, with one bit set per channel. 0 when there is
// none or it does not fit `channels`.
uint32_t tagged_channel_mask(const FlacMetadata &metadata, unsigned channels);

#endif
