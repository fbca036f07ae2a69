// How a file's decode or test ended, as values: why its input ended without
// all its PCM (the kind, and the facts its words need) or its output could
// not be made whole. Made by the pipeline (decode/), and by info for an open
// that fails; worded by file_failure_words.h, decode_words.h and
// test_words.h.
#ifndef HOST_PLGHOST_FILE_FAILURE_H
#define HOST_PLGHOST_FILE_FAILURE_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "flac_frame_check.h"
#include "flac_header.h"
#include "host_session.h"

// A stretch of samples a decode that goes on past damage (--keep-going) lost.
struct DamagedStretch {
    uint64_t first = 0;          // the first sample lost
    uint64_t end = UINT64_MAX;   // the first sample after it; UINT64_MAX: the end, of unknown length
    host_session::Status cause;  // what stopped the decode at `first`
    enum class Then {
        silenced,     // written as silence, and the decode went on after it
        input_ends,   // the input ends inside it: the output ends at `first`
        cannot_seek,  // no seek passes it (a pipe, standard input): the output ends at `first`
        no_length,    // the stream declares no length, which a seek past it needs: likewise
        // No frame after it decodes, to the end, and it is longer than a
        // frame: the input is cut or ruined there, and nothing is made up.
        nothing_after,
    };
    Then then = Then::silenced;
};

struct FileFailure {
    enum class Kind {
        not_opened,            // `status`, with what `header` read of the first bytes
        depth_not_decoded,     // `info` has a depth the plug-in does not turn into PCM
        undecodable,           // `info` lacks its rate, channels or depth
        start_past_end,        // the start lies at or past `info`'s declared end
        until_at_start,        // --until rounds to the start's sample at `info`'s rate
        stopped,               // `status` stopped the decode at `position`
        no_audio,              // the stream ended before its first sample
        md5_mismatch,          // the PCM differs from the stream's MD5 signature
        signature_unreadable,  // `header.signature.problem` says why
        out_of_memory,
        damaged,  // decoded past the `damaged` stretches (--keep-going): the output is kept
    };
    Kind kind = Kind::stopped;
    std::string input;  // as given: a path or "-"
    host_session::Status status;
    host_session::StreamInfo info;
    FlacHeader header;
    uint64_t position = 0;
    // For a `status` that says a frame differs from the header: which, and how.
    std::optional<FrameMismatch> frame_mismatch;
    // --start and --until as given ("" when not), and the start's sample.
    std::string start_text, until_text;
    uint64_t start = 0;
    // For `damaged`: the stretches lost, in stream order, and the samples
    // the decode was to deliver ([start, end); end UINT64_MAX: unknown).
    std::vector<DamagedStretch> damaged;
    uint64_t end = UINT64_MAX;
};

// Why decode's output could not be made whole, as values.
struct OutputFailure {
    enum class Kind {
        exists,            // a regular file there, and no overwriting asked for
        is_folder,         // the output names a folder
        cannot_replace,    // the temporary file that replaces `output` cannot be made in `folder`
        cannot_create_in,  // the output cannot be created in `folder`
        cannot_create,
        cannot_write,
        size_mismatch,  // `held` samples, not the `declared` ones a header that cannot be rewritten says
        // Replacing `output` in place: its whole new copy cannot be written
        // in the temporary `folder`, where it goes first (`output` as it was).
        cannot_write_first,
        // The copy over `output` in place failed part way: `output` is
        // damaged, and its whole new copy is `kept`.
        copy_failed,
    };
    Kind kind = Kind::cannot_write;
    std::string input, output, folder;  // `output` as named: a path or "standard output"
    int error = 0;                      // errno
    uint64_t held = 0, declared = 0;
    std::string kept;
};

// An existing output replaced by a copy over it in place instead of a
// rename, and why: a new file would part it from its other links, or its
// folder refused the file that would have replaced it.
struct InPlaceReplacement {
    enum class Reason { links, folder };
    Reason reason = Reason::links;
    std::string output;          // as named
    uint64_t links = 0;          // the old file's, for Reason::links
    std::string folder;          // the output's, for Reason::folder
    std::string staging_folder;  // where the new file was written whole first
};

// How one file of decode or test ended: success, or the failure of its
// input or of its output.
struct FileOutcome {
    std::optional<FileFailure> input;
    std::optional<OutputFailure> output;
    // The PCM was checked against the stream's MD5 signature and matched it.
    bool signature_checked = false;
    // The sessions that decoded a share of the file: more than one when it
    // was read in segments; 0 when it was not read.
    size_t sessions_decoding = 0;
    // Bytes went to an output that keeps them as they come (a device, a
    // FIFO, standard output): the file cannot be decoded afresh.
    bool wrote_in_place = false;
    // Set when an existing output was replaced by a copy over it in place.
    std::optional<InPlaceReplacement> replaced_in_place;
    // --keep-going: the damage decoded past, when the output failed after
    // it. The output's failure is the file's; the stretches are reported too.
    std::optional<FileFailure> damage;
    // --keep-going: a damaged file's output was kept.
    bool output_kept = false;

    bool ok() const { return !input && !output; }
    // A depth the plug-in does not decode: test's "not checked".
    bool depth_not_decoded() const { return input && input->kind == FileFailure::Kind::depth_not_decoded; }
};

// Whether a failure may be for want of what files decoded at once share:
// descriptors (EMFILE, ENFILE) or memory. Alone, the file might not meet it.
bool short_of_resources(const FileFailure &failure);
bool short_of_resources(const FileOutcome &outcome);

#endif
