// Which FLAC frame first disagrees with STREAMINFO, read again with libFLAC:
// the input format says only that one did.
#ifndef HOST_PLGHOST_FLAC_FRAME_CHECK_H
#define HOST_PLGHOST_FLAC_FRAME_CHECK_H

#include <string>

// "frame has 1 channel, STREAMINFO says 5", or for a frame after the first
// "frame at sample 20480 has 48000 Hz, STREAMINFO says 44100", every field
// that differs; empty when `path` is not a regular file that libFLAC reads,
// or no frame differs.
std::string first_frame_unlike_streaminfo(const std::string &path);

#endif
