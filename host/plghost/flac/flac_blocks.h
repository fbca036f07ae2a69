// What is wrong with a FLAC stream's metadata blocks, found by walking their
// headers (a last-block flag, a 7-bit type, a 24-bit length) and the fields
// of the blocks plghost shows, in the bytes an open read. libFLAC says only
// that it refused a block; this says which, and why.
#ifndef HOST_PLGHOST_FLAC_BLOCKS_H
#define HOST_PLGHOST_FLAC_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct BlockProblem {
    enum class Kind {
        streaminfo_too_short,  // fewer than STREAMINFO's 34 bytes: what follows is misread
        too_short,             // fewer bytes than the fields `field` need (`declared` bytes)
        past_end,              // `field` declares `declared` bytes, more than the block has left
        comments_missing,      // declares `declared` comments and holds `held`
        comment_past_end,      // comment `entry` declares `declared` bytes, more than is left
        no_equals,             // comment `entry` has no "=" between name and value
        refused,               // libFLAC refused it for a reason not told here
        not_read,              // after the block libFLAC refused, where it stopped reading
    };
    Kind kind = Kind::refused;
    size_t index = 0;       // the block's number as metaflac counts them: STREAMINFO is #0
    unsigned type = 0;      // 0 to 127
    std::string type_name;  // libFLAC's name ("VORBIS_COMMENT"), or "type N"
    uint32_t length = 0;    // the length its header declares
    bool refused = false;   // the block libFLAC would not read
    uint64_t declared = 0;
    uint64_t held = 0;
    uint32_t entry = 0;  // a comment's number in its block, from 1
    const char *field = "";
};

struct BlockCheck {
    std::vector<BlockProblem> problems;  // in stored order, at most kMaxProblems
    size_t problems_left_out = 0;        // found past kMaxProblems
    size_t blocks = 0;                   // blocks whose header is in the bytes
    static constexpr size_t kMaxProblems = 100;
};

// The offset of the first block header: past any ID3v2 tags and "fLaC", as
// libFLAC finds it; `size` when the bytes hold none.
size_t first_block_offset(const uint8_t *bytes, size_t size);

// Checks the blocks in `bytes` (the stream's first bytes, from the start),
// block by block, as far as they go. `refused_index` is the block libFLAC
// stopped at (SIZE_MAX for none): it is marked, and a problem is reported
// for it even when the walk finds nothing, and the comment and picture
// blocks after it, which libFLAC no longer reads, are reported as such.
BlockCheck check_blocks(const uint8_t *bytes, size_t size, size_t refused_index);

// Whether the walk found the block at `index` damaged: a block libFLAC's
// refusal can be laid on.
bool has_own_problem(const BlockCheck &check, size_t index);

// The problem that made libFLAC stop: a short STREAMINFO, else the first of
// the refused block's; nullptr when libFLAC refused none.
const BlockProblem *blamed_problem(const BlockCheck &check);

#endif
