// The lines of the commands that describe: formats and probe (info's are in
// info_output.h).
#ifndef HOST_PLGHOST_DESCRIBE_WORDS_H
#define HOST_PLGHOST_DESCRIBE_WORDS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "flac_header.h"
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
std::string metadata_cut_words(size_t limit);
std::string metadata_cut_line(const std::string &file, size_t limit);
// info's warnings, one for each block or entry of the metadata it cannot
// show as the file means it (and the metadata cut by the record's limit).
std::vector<std::string> metadata_warnings(const FlacHeader &header);
// "FILE: warning: WARNING".
std::string warning_line(const std::string &file, const std::string &warning);

#endif
