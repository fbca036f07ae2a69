// The words a user reads for a session's failure. The session reports kinds
// and facts; what they mean for a given input format (and every word that
// names one) is here, in one table keyed by the format's name.
#ifndef HOST_PLGHOST_FAILURE_WORDS_H
#define HOST_PLGHOST_FAILURE_WORDS_H

#include <optional>
#include <string>

#include "flac_frame_check.h"
#include "flac_header.h"
#include "host_session.h"

// The reason, without the file name, for `status` of a session:
// "no such file", "cannot open: permission denied", "damaged FLAC data", ...
// `header` is what the open's observer recorded of the input's first bytes:
// a header that did not read is told by them. `frame` is the frame found
// unlike the header, for a failure that says one is.
std::string failure_words(const host_session::Status &status, const FlacHeader &header = FlacHeader(),
                          const std::optional<FrameMismatch> &frame = std::nullopt);

// What is wrong with a metadata block, naming it by number, type and
// length: "block #1 (PICTURE, 1042 bytes): its picture data declares
// 17825792 bytes, past the block's end".
std::string block_problem_words(const BlockProblem &problem);

// strerror's text with a lower-case first letter, to follow a colon:
// "permission denied".
std::string system_words(int error);

// Whether `status` says a seek missed its target: the seek refused it, or,
// for a format that answers its failed seeks so, the read after it failed.
bool is_failed_seek(const host_session::Status &status);

#endif
