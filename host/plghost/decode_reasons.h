// The words plghost's decoding commands share for a stream they cannot
// decode and for a decode that stopped.
#ifndef HOST_PLGHOST_DECODE_REASONS_H
#define HOST_PLGHOST_DECODE_REASONS_H

#include <string>

#include "host_session.h"

// Why the stream cannot become 8- or 16-bit PCM output; empty when it can.
std::string undecodable_reason(const host_session::StreamInfo &info);

// Where decoding stood when `status` stopped it, and why: "decoding stopped
// before the end of the stream, at sample 17 (0.000385 s) of ...: reason".
std::string stopped_reason(const host_session::Session &session, const host_session::Status &status);

#endif
