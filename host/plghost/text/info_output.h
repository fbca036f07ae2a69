// plghost info's two outputs: the table people read and the one-line JSON
// tools read. Both show what the host learnt when it opened the file, then
// what the file's own metadata adds (every Vorbis comment, every picture).
#ifndef HOST_PLGHOST_INFO_OUTPUT_H
#define HOST_PLGHOST_INFO_OUTPUT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "flac_metadata.h"
#include "host_session.h"

// The table's lines, "NAME             value" (without newlines).
std::vector<std::string> info_table_lines(const std::string &file, const host_session::StreamInfo &info,
                                          const FlacMetadata &metadata);
// The JSON object on one line (without its newline); `warnings` are those
// info printed (describe_words.h), under "warnings".
std::string info_json_line(const std::string &file, const host_session::StreamInfo &info,
                           const FlacMetadata &metadata, const std::vector<std::string> &warnings = {});

#endif
