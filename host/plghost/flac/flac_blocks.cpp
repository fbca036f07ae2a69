/*
 * Walks the metadata blocks in a FLAC file's raw bytes and records what is wrong with them, to
 * explain why libFLAC refused one. check_blocks finds the first block, reads header after header
 * and hands bodies that are wholly present to a Checker, which adds its findings to the caller's
 * BlockCheck. Blocks after the refused one are still walked, but their bodies are not examined.
 * The last two functions search the kept findings for the block to blame, so they depend on the
 * refused marks set during the walk.
 */
#include "flac_blocks.h"

#include <string.h>

#include <algorithm>

#include <FLAC/format.h>

namespace {

constexpr size_t kBlockHeaderBytes = 4;
constexpr uint32_t kStreamInfoBytes = 34;
constexpr uint32_t kApplicationIdBytes = 4;
// Picture type, MIME type length, description length, width, height, depth,
// colours and data length.
constexpr uint32_t kPictureFixedBytes = 32;

// Picture blocks store their numbers this way round, Vorbis comments the other. The casts come
// before the shifts because a byte promotes to int, where a top byte of 0x80 or more shifted by 24
// would not fit.
uint32_t big_endian_32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

uint32_t little_endian_32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

std::string type_name(unsigned type)
{
    // The name table is indexed only up to the picture type; a higher number such as 9 is shown as
    // "type 9".
    if (type <= FLAC__METADATA_TYPE_PICTURE)
        return FLAC__MetadataTypeString[type];
    return "type " + std::to_string(type);
}

// One block's body, read forward; every read is bounded by what is left.
class BlockBody {
public:
    // Borrows the bytes, which have to outlive it. Copying a BlockBody copies just the place
    // reached.
    BlockBody(const uint8_t *bytes, uint32_t length) : bytes_(bytes), left_(length) {}

    uint32_t left() const { return left_; }
    bool take(uint32_t count)
    {
        // Compares with what is left instead of moving the pointer first, so a huge count cannot
        // carry it out of the block. A refused take moves nothing.
        if (count > left_)
            return false;
        bytes_ += count;
        left_ -= count;
        return true;
    }
    // On false, `value` is left unset and must not be used.
    bool take_u32(uint32_t &value, bool little_endian)
    {
        if (left_ < 4)
            return false;
        value = little_endian ? little_endian_32(bytes_) : big_endian_32(bytes_);
        return take(4);
    }
    const uint8_t *at() const { return bytes_; }

private:
    const uint8_t *bytes_;
    uint32_t left_;
};

// Gathers the findings of one walk. start_block must come before the checks of a block, because
// each finding begins as a copy of block_.
class Checker {
public:
    explicit Checker(BlockCheck &check) : check_(check) {}

    void start_block(size_t index, unsigned type, uint32_t length)
    {
        block_.index = index;
        block_.type = type;
        block_.type_name = type_name(type);
        block_.length = length;
    }
    // The caller fills in the remaining fields through the returned reference at once: the next
    // add may move the vector's elements and leave it dangling.
    BlockProblem &add(BlockProblem::Kind kind)
    {
        if (check_.problems.size() == BlockCheck::kMaxProblems) {
            ++check_.problems_left_out;
            // Past the limit the caller still gets something to write to, so it need not know that
            // its finding is counted but not kept.
            spare_ = block_;
            return spare_;
        }
        check_.problems.push_back(block_);
        check_.problems.back().kind = kind;
        return check_.problems.back();
    }
    // `needed` is the body length that would have sufficed, counted from the body's start; it goes
    // into `declared`.
    void too_short(const char *field, uint64_t needed)
    {
        BlockProblem &problem = add(BlockProblem::Kind::too_short);
        problem.field = field;
        problem.declared = needed;
    }
    void past_end(const char *field, uint64_t declared)
    {
        BlockProblem &problem = add(BlockProblem::Kind::past_end);
        problem.field = field;
        problem.declared = declared;
    }

    void check_vorbis_comment(BlockBody body)
    {
        uint32_t vendor_length, count;
        if (!body.take_u32(vendor_length, true))
            return too_short("vendor string length and comment count", 8);
        if (!body.take(vendor_length))
            return past_end("vendor string", vendor_length);
        // The 8 covers the two 4-byte numbers, so a vendor string of 32 bytes needs 40. The sum is
        // 64-bit, since a length near the 32-bit limit would wrap.
        if (!body.take_u32(count, true))
            return too_short("vendor string length and comment count", 8 + uint64_t{vendor_length});
        // The count comes from the file and may be huge, but each round takes at least 4 bytes of
        // a body whose length has 24 bits, so the loop ends long before `entry` could wrap.
        for (uint32_t entry = 1; entry <= count; ++entry) {
            uint32_t length;
            if (!body.take_u32(length, true)) {
                BlockProblem &problem = add(BlockProblem::Kind::comments_missing);
                problem.declared = count;
                // Entries count from 1: if 5 are declared and the fourth has no room for its
                // length, 3 are held.
                problem.held = entry - 1;
                return;
            }
            const uint8_t *text = body.at();
            if (!body.take(length)) {
                BlockProblem &problem = add(BlockProblem::Kind::comment_past_end);
                problem.entry = entry;
                problem.declared = length;
                return;
            }
            // The text has no terminating zero, hence the bounded search. An empty comment is
            // reported as well, and the walk goes on, as the next entry can still be found.
            if (memchr(text, '=', length) == nullptr)
                add(BlockProblem::Kind::no_equals).entry = entry;
        }
    }

    void check_picture(BlockBody body)
    {
        uint32_t value, mime_length, description_length;
        if (!body.take_u32(value, false) || !body.take_u32(mime_length, false))
            return too_short("picture fields", kPictureFixedBytes);
        if (!body.take(mime_length))
            return past_end("MIME type", mime_length);
        // The fixed part is eight 4-byte numbers; with a 10-byte MIME type the block needs at
        // least 32 + 10 = 42 bytes.
        if (!body.take_u32(description_length, false))
            return too_short("picture fields", kPictureFixedBytes + uint64_t{mime_length});
        if (!body.take(description_length))
            return past_end("description", description_length);
        uint32_t data_length = 0;
        for (int field = 0; field < 5; ++field) {  // width, height, depth, colours, data length
            // Each round overwrites the last, so the loop leaves the fifth number, the data
            // length, for the check below.
            if (!body.take_u32(data_length, false))
                return too_short("picture fields",
                                 kPictureFixedBytes + uint64_t{mime_length} + description_length);
        }
        if (!body.take(data_length))
            return past_end("picture data", data_length);
    }

    // All `length` bytes must be present, which check_blocks makes sure of. Types without a case
    // are accepted unexamined.
    void check_body(const uint8_t *body, uint32_t length)
    {
        switch (block_.type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            if (length < kStreamInfoBytes) {
                BlockProblem &problem = add(BlockProblem::Kind::streaminfo_too_short);
                problem.declared = kStreamInfoBytes;
            }
            break;
        case FLAC__METADATA_TYPE_APPLICATION:
            if (length < kApplicationIdBytes)
                too_short("application ID", kApplicationIdBytes);
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT: check_vorbis_comment(BlockBody(body, length)); break;
        case FLAC__METADATA_TYPE_PICTURE: check_picture(BlockBody(body, length)); break;
        default: break;
        }
    }

    const BlockProblem &block() const { return block_; }

private:
    BlockCheck &check_;
    BlockProblem block_;
    BlockProblem spare_;  // where problems past the limit are counted, not kept
};

// The three kinds excluded here do not show a broken structure: a comment without "=", a refusal
// with nothing found, and a block left unexamined.
bool is_damage(BlockProblem::Kind kind)
{
    return kind != BlockProblem::Kind::no_equals && kind != BlockProblem::Kind::refused &&
           kind != BlockProblem::Kind::not_read;
}

}  // namespace

// Returns the offset just after "fLaC", or `size` when there is no signature or nothing follows
// it.
size_t first_block_offset(const uint8_t *bytes, size_t size)
{
    static const uint8_t kId3[] = {'I', 'D', '3'};
    static const uint8_t kSignature[] = {'f', 'L', 'a', 'C'};
    size_t at = 0;
    // ID3v2: "ID3", version, flags, then the tag's size in four 7-bit bytes.
    while (size - at >= 10 && memcmp(bytes + at, kId3, sizeof(kId3)) == 0) {
        uint32_t tag_size = 0;
        // Each byte carries 7 bits: 00 00 02 01 means 2 × 128 + 1 = 257, and the tag then takes
        // 267 bytes with its header.
        for (size_t k = 6; k < 10; ++k)
            tag_size = tag_size << 7 | (bytes[at + k] & 0x7F);
        // A tag reaching past the bytes hides whatever follows. Comparing with the remainder keeps
        // `at` from passing `size`, on which the loop's subtraction relies.
        if (tag_size > size - at - 10)
            return size;
        at += 10 + tag_size;
    }
    // libFLAC skips what lies between a tag and "fLaC" (a tag's footer).
    const uint8_t *found = std::search(bytes + at, bytes + size, kSignature, kSignature + sizeof(kSignature));
    return found == bytes + size ? size : static_cast<size_t>(found - bytes) + sizeof(kSignature);
}

// A `refused_index` beyond the last block marks none as refused, and every complete body is then
// checked.
BlockCheck check_blocks(const uint8_t *bytes, size_t size, size_t refused_index)
{
    BlockCheck check;
    Checker checker(check);
    size_t at = first_block_offset(bytes, size);
    bool last = at == size;
    for (size_t index = 0; !last && size - at >= kBlockHeaderBytes; ++index) {
        // The first byte holds the last-block flag in its top bit and the type below: 0x84 is a
        // final block of type 4. The next three bytes are the length, so 00 01 00 means 256.
        last = (bytes[at] & 0x80) != 0;
        const unsigned type = bytes[at] & 0x7F;
        const uint32_t length = static_cast<uint32_t>(bytes[at + 1]) << 16 |
                                static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        at += kBlockHeaderBytes;
        check.blocks = index + 1;
        checker.start_block(index, type, length);
        // Includes the findings left out, so a refused block whose findings all fell past the
        // limit does not look like one without any.
        const size_t problems_before = check.problems.size() + check.problems_left_out;
        // A block cut by the end of the bytes is checked no further: what
        // it holds is not known.
        if (index > refused_index) {
            if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT || type == FLAC__METADATA_TYPE_PICTURE)
                checker.add(BlockProblem::Kind::not_read).declared = refused_index;
        } else if (length <= size - at) {
            checker.check_body(bytes + at, length);
        }
        if (index == refused_index) {
            if (check.problems.size() + check.problems_left_out == problems_before)
                checker.add(BlockProblem::Kind::refused);
            // Once anything has been left out the list is full, so this start lies at or past its
            // end and no earlier block's finding gets marked.
            for (size_t k = problems_before; k < check.problems.size(); ++k)
                check.problems[k].refused = true;
        }
        // The next header would lie beyond the bytes. A block ending exactly at the end passes,
        // and the loop condition stops the walk.
        if (length > size - at)
            break;
        at += length;
    }
    return check;
}

// Searches the kept findings alone, so damage counted past the limit does not show here.
bool has_own_problem(const BlockCheck &check, size_t index)
{
    return std::any_of(check.problems.begin(), check.problems.end(), [index](const BlockProblem &problem) {
        return problem.index == index && is_damage(problem.kind);
    });
}

// The pointer leads into check.problems, so `check` must outlive it and stay unchanged. Null means
// that no finding explains the refusal.
const BlockProblem *blamed_problem(const BlockCheck &check)
{
    // A short STREAMINFO shifts every block after it: the block libFLAC
    // then refuses is only its victim.
    for (const BlockProblem &problem : check.problems) {
        if (problem.kind == BlockProblem::Kind::streaminfo_too_short)
            return &problem;
    }
    for (const BlockProblem &problem : check.problems) {
        if (problem.refused && problem.kind != BlockProblem::Kind::no_equals)
            return &problem;
    }
    return nullptr;
}
