// The parts of paths plghost derives names from, and the names of the
// standard streams.
#ifndef HOST_PLGHOST_FILE_PATHS_H
#define HOST_PLGHOST_FILE_PATHS_H

#include <string>

// What follows the last slash ("a/b.flac": "b.flac").
std::string base_name(const std::string &path);

// What precedes the last slash, with it ("a/b.flac": "a/"; "b.flac": "").
std::string folder_part(const std::string &path);

// The last extension of the base name, in lower case ("A.WAV": "wav"), or "".
std::string lowercase_extension(const std::string &path);

// The output's name for `input` when none is given: its base name without
// the last extension, then "." and `extension` ("song.flac": "song.wav").
std::string default_output_name(const std::string &input, const std::string &extension);

// "-" and "/dev/stdout" name the process's standard output.
bool is_standard_stream(const std::string &path);

#endif
