// The lines of the commands that describe: formats and probe (info's are in
// info_output.h).
#ifndef HOST_PLGHOST_DESCRIBE_WORDS_H
#define HOST_PLGHOST_DESCRIBE_WORDS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "host_session.h"

// The registered input formats and codecs, a line each under a heading.
std::vector<std::string> formats_lines(const std::vector<host_session::FormatEntry> &formats,
                                       const std::vector<host_session::CodecEntry> &codecs);
// Each format's score, then "format: NAME" (or "none").
std::vector<std::string> probe_lines(const host_session::ProbeResult &probe);
std::string probe_json_line(const std::string &file, const host_session::ProbeResult &probe);
// The reason for a file no input format claimed.
std::string not_recognised_words();
// info's warning for metadata that runs past the `limit` bytes read of it.
std::string metadata_cut_line(const std::string &file, size_t limit);

#endif
