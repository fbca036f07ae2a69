// The runtime's built-in "file" and "pipe" protocols, registered by protocols.cpp on first use.
#ifndef HOST_RUNTIME_FILE_PROTOCOL_H
#define HOST_RUNTIME_FILE_PROTOCOL_H

#include "libavformat/avio.h"

namespace avruntime {

URLProtocol *file_protocol();
// "pipe": standard input for reading, standard output for writing; streamed,
// without seeking, and closing leaves the descriptor open.
URLProtocol *pipe_protocol();

}  // namespace avruntime

#endif
