// The words for a stream that cannot be decoded and for a decode that
// stopped, as file_failure_words puts them in a file's failure.
#ifndef HOST_PLGHOST_DECODE_REASONS_H
#define HOST_PLGHOST_DECODE_REASONS_H

#include <optional>
#include <string>

#include "flac_frame_check.h"
#include "host_session.h"

// Whether the plug-in turns samples of this depth into PCM: 8 and 16 bits.
bool depth_decoded(int bits_per_sample);
// Why a known depth is not decoded: "24 bits per sample; the plug-in
// decodes 8 and 16", as test and info say it.
std::string depth_not_decoded_words(int bits_per_sample);

// Why the stream cannot become 8- or 16-bit PCM output; empty when it can.
std::string undecodable_reason(const host_session::StreamInfo &info);

// Where decoding stood when `status` stopped it at `position`, and why:
// "decoding stopped before the end of the stream, at sample 17
// (0.000385 s) of ...: reason". `frame`: the frame found unlike the header.
std::string stopped_reason(const host_session::StreamInfo &info, uint64_t position,
                           const host_session::Status &status, const std::optional<FrameMismatch> &frame);

// A start at or past the stream's end, which lies at `end` samples:
// "start SECONDS s is at or past the end of the stream (2.5 s)".
std::string start_past_end(const std::string &seconds, uint64_t end, int sample_rate);

#endif
