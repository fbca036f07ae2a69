// The runtime's built-in "file" protocol, registered by protocols.cpp on first use.
#ifndef HOST_RUNTIME_FILE_PROTOCOL_H
#define HOST_RUNTIME_FILE_PROTOCOL_H

#include "libavformat/avio.h"

namespace avruntime {

URLProtocol *file_protocol();

}  // namespace avruntime

#endif
