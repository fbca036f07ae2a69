/*
 * Walks a regular file's metadata blocks with libFLAC's simple iterator and collects the comments
 * and, on request, the pictures. Both public functions go through read_metadata, which starts from
 * an empty result and returns whatever it has gathered when a step fails, so no error reaches the
 * caller. The channel mask lookup opens the file anew on each call and turns the first matching
 * comment into a number, or 0.
 */
#include "flac_metadata.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <memory>

#include <FLAC/metadata.h>

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

using SimpleIterator =
    std::unique_ptr<FLAC__Metadata_SimpleIterator, void (*)(FLAC__Metadata_SimpleIterator *)>;
using Block = std::unique_ptr<FLAC__StreamMetadata, void (*)(FLAC__StreamMetadata *)>;

// The largest speaker mask WAVEFORMATEXTENSIBLE has room for.
constexpr size_t kMaskDigits = 8;

void add_comments(const FLAC__StreamMetadata_VorbisComment &block, FlacMetadata &metadata)
{
    for (uint32_t i = 0; i < block.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry &entry = block.comments[i];
        const std::string text(reinterpret_cast<const char *>(entry.entry), entry.length);
        // Only the first "=" splits: "A=b=c" gives the name "A" and the value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            metadata.comments.emplace_back(text, std::string());
        else
            metadata.comments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
}

void add_picture(const FLAC__StreamMetadata_Picture &block, FlacMetadata &metadata)
{
    FlacPicture picture;
    picture.type = block.type;
    // libFLAC's name table ends at this type, and the number comes from the file, so a larger one
    // must not index it.
    if (block.type <= FLAC__STREAM_METADATA_PICTURE_TYPE_PUBLISHER_LOGOTYPE)
        picture.type_name = FLAC__StreamMetadata_Picture_TypeString[block.type];
    else
        picture.type_name = "unknown type " + std::to_string(block.type);
    picture.mime_type = block.mime_type ? block.mime_type : "";
    picture.description = block.description ? reinterpret_cast<const char *>(block.description) : "";
    picture.size = block.data_length;
    picture.width = block.width;
    picture.height = block.height;
    metadata.pictures.push_back(std::move(picture));
}

FlacMetadata read_metadata(const std::string &path, bool with_pictures)
{
    FlacMetadata metadata;
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return metadata;
    // Set before the FLAC check, so a regular file that is not FLAC still reports its size.
    metadata.file_size = st.st_size;

    SimpleIterator iterator(FLAC__metadata_simple_iterator_new(), FLAC__metadata_simple_iterator_delete);
    if (!iterator || !FLAC__metadata_simple_iterator_init(iterator.get(), path.c_str(), /*read_only=*/true,
                                                          /*preserve_file_stats=*/false))
        return metadata;
    do {
        const FLAC__MetadataType type = FLAC__metadata_simple_iterator_get_block_type(iterator.get());
        // In a do-while, continue jumps to the condition, so a skipped block still advances the
        // iterator.
        if (type != FLAC__METADATA_TYPE_VORBIS_COMMENT &&
            !(with_pictures && type == FLAC__METADATA_TYPE_PICTURE))
            continue;
        const Block block(FLAC__metadata_simple_iterator_get_block(iterator.get()),
                          FLAC__metadata_object_delete);
        if (!block)
            break;
        if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            add_comments(block->data.vorbis_comment, metadata);
        else
            add_picture(block->data.picture, metadata);
    } while (FLAC__metadata_simple_iterator_next(iterator.get()));
    return metadata;
}

}  // namespace

FlacMetadata read_flac_metadata(const std::string &path)
{
    return read_metadata(path, true);
}

uint32_t tagged_channel_mask(const std::string &path, unsigned channels)
{
    for (const auto &comment : read_metadata(path, false).comments) {
        if (strcasecmp(comment.first.c_str(), "WAVEFORMATEXTENSIBLE_CHANNEL_MASK") != 0)
            continue;
        const std::string &value = comment.second;
        // At least one digit must follow "0x". A malformed value ends the search: later comments
        // of the same name are not tried.
        if (value.size() < 3 || strncasecmp(value.c_str(), "0x", 2) != 0 ||
            value.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
            return 0;
        // Leading zeros do not count towards the digit limit: "0x00000003F" leaves "3F". For all
        // zeros the search gives npos, and min keeps the last "0".
        const size_t significant = std::min(value.find_first_not_of('0', 2), value.size() - 1);
        if (value.size() - significant > kMaskDigits)
            return 0;
        const uint32_t mask = static_cast<uint32_t>(std::stoul(value.substr(significant), nullptr, 16));
        // 0x3F has six bits set, so it is returned for 6 channels and gives 0 for 2.
        return std::bitset<32>(mask).count() == channels ? mask : 0;
    }
    return 0;
}
