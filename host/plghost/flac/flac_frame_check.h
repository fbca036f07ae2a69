// Which FLAC frame first disagrees with STREAMINFO, read again with libFLAC:
// the input format says only that one did. Read on a failure only.
#ifndef HOST_PLGHOST_FLAC_FRAME_CHECK_H
#define HOST_PLGHOST_FLAC_FRAME_CHECK_H

#include <stdint.h>

#include <optional>
#include <string>

#include "host_session.h"

// A frame's parameters beside the ones STREAMINFO declares.
struct FrameMismatch {
    uint64_t sample = 0;  // the frame's first sample
    unsigned channels = 0, sample_rate = 0, bits_per_sample = 0;
    unsigned declared_channels = 0, declared_rate = 0, declared_bits = 0;
};

// The first frame of `path` unlike its STREAMINFO; nothing when `path` is
// not a regular file that libFLAC reads, or no frame differs.
std::optional<FrameMismatch> first_frame_unlike_streaminfo(const std::string &path);

// For a failure of the FLAC input format that says a frame differs from
// the header, which frame and how; nothing for any other failure.
std::optional<FrameMismatch> frame_mismatch_behind(const host_session::Status &status,
                                                   const std::string &path);

#endif
