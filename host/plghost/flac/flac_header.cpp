/*
 * Records the start of an input while its reader reads it, and runs libFLAC's metadata decoder
 * over the record to fill a FlacHeader. Reads arrive through take(), which appends new bytes and
 * calls parse() at growing sizes, each time with a new decoder from the first byte. header() comes
 * last: it parses once more if nothing settled the matter, words the failure, and frees the
 * record. A failed allocation becomes a flag, since neither libFLAC nor the reader's caller may
 * see an exception.
 */
#include "flac_header.h"

#include <string.h>

#include <algorithm>
#include <new>

#include <FLAC++/decoder.h>

namespace {

// Answers false while the record is shorter than the marker, so take() waits for four bytes before
// it gives up on an input.
bool begins_as_flac(const std::vector<uint8_t> &bytes)
{
    const auto begins_with = [&bytes](const char *text) {
        const size_t length = strlen(text);
        return bytes.size() >= length && memcmp(bytes.data(), text, length) == 0;
    };
    return begins_with("fLaC") || begins_with("ID3");
}

void add_comments(const FLAC__StreamMetadata_VorbisComment &block, FlacMetadata &metadata)
{
    for (uint32_t i = 0; i < block.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry &entry = block.comments[i];
        const std::string text(reinterpret_cast<const char *>(entry.entry), entry.length);
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            // Taken before the entry is added, so the size is the index the entry is about to get.
            metadata.unsplit_comments.push_back(metadata.comments.size());
            metadata.comments.emplace_back(text, std::string());
        } else {
            // Splits at the first "=" only: "A=b=c" gives the name "A" and the value "b=c".
            metadata.comments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
    }
}

void add_picture(const FLAC__StreamMetadata_Picture &block, FlacMetadata &metadata)
{
    FlacPicture picture;
    picture.type = block.type;
    // The type is a number from the file, and libFLAC's table of names ends at this constant; a
    // larger one would index past it.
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

// libFLAC's decoder over the bytes recorded, through the metadata only.
class MetadataParse : public FLAC::Decoder::Stream {
public:
    // Keeps a reference, not a copy: the record must outlive the decoder and not change while it
    // runs.
    explicit MetadataParse(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    bool found_streaminfo = false;
    unsigned min_blocksize = 0, max_blocksize = 0;
    bool damaged = false;  // libFLAC met a block it could not read
    size_t blocks_read = 0;
    size_t refused_block = SIZE_MAX;  // the block it met damaged, when it said so
    bool out_of_memory = false;       // a block's comments or picture could not be kept
    Md5Digest digest{};
    FlacMetadata metadata;

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t *bytes) override
    {
        if (out_of_memory)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        if (next_ == bytes_.size()) {
            ran_dry_ = true;
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *bytes = std::min(*bytes, bytes_.size() - next_);
        memcpy(buffer, bytes_.data() + next_, *bytes);
        next_ += *bytes;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame *,
                                                    const FLAC__int32 *const[]) override
    {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // No exception may cross libFLAC's C frames: a copy that finds no
    // memory stops the parse at the next read instead.
    void metadata_callback(const ::FLAC__StreamMetadata *block) override
    {
        // Counted before the block is looked at, whatever its type, so between blocks this is the
        // index of the next one: with #0 and #1 delivered it is 2, the number a refused third
        // block gets.
        ++blocks_read;
        try {
            switch (block->type) {
            case FLAC__METADATA_TYPE_STREAMINFO:
                memcpy(digest.data(), block->data.stream_info.md5sum, digest.size());
                min_blocksize = block->data.stream_info.min_blocksize;
                max_blocksize = block->data.stream_info.max_blocksize;
                found_streaminfo = true;
                break;
            case FLAC__METADATA_TYPE_VORBIS_COMMENT:
                add_comments(block->data.vorbis_comment, metadata);
                break;
            case FLAC__METADATA_TYPE_PICTURE: add_picture(block->data.picture, metadata); break;
            default: break;
            }
        } catch (const std::bad_alloc &) {
            out_of_memory = true;
        }
    }
    // An error after the bytes ran out is theirs running out, not damage.
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override
    {
        // Errors outside the metadata, such as a lost frame sync, do not count as damage.
        if (!ran_dry_ && (get_state() == FLAC__STREAM_DECODER_READ_METADATA ||
                          status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA)) {
            // Only the first error names the block; later ones would move the index away from
            // where the trouble began.
            if (!damaged)
                refused_block = blocks_read;
            damaged = true;
        }
    }

public:
    bool ran_dry() const { return ran_dry_; }

private:
    const std::vector<uint8_t> &bytes_;
    size_t next_ = 0;
    bool ran_dry_ = false;
};

}  // namespace

// With a limit of 0 nothing could be recorded, and header() would call every input empty.
FlacHeaderReader::FlacHeaderReader(size_t limit) : limit_(std::max<size_t>(limit, 1)) {}

host_session::ByteObserver FlacHeaderReader::observer()
{
    // The observer holds a bare `this`: the reader must stay in place and outlive it.
    return [this](uint64_t offset, const uint8_t *bytes, size_t size) { take(offset, bytes, size); };
}

void FlacHeaderReader::take(uint64_t offset, const uint8_t *bytes, size_t size)
{
    if (size == 0) {
        // An end reported elsewhere than at the record's end says nothing about the bytes
        // recorded.
        input_ended_ = input_ended_ || offset == record_.size();
        return;
    }
    if (finished_ || offset > record_.size() || offset + size <= record_.size())
        return;  // a gap, or bytes recorded already
    // With 100 bytes recorded, a read of 80 at offset 60 skips 40 and adds the other 40, or fewer
    // if the limit is nearer.
    const size_t skip = record_.size() - static_cast<size_t>(offset);
    const size_t part = std::min(size - skip, limit_ - record_.size());
    try {
        record_.insert(record_.end(), bytes + skip, bytes + skip + part);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
        finished_ = true;
        return;
    }
    if (record_.size() >= 4 && !begins_as_flac(record_)) {
        finished_ = true;  // nothing here for libFLAC to read
        return;
    }
    // Each parse starts over, so the next waits until the record is four times as long: after one
    // at 5000 bytes, 20000. This keeps the repeated work small beside the last parse. The limit
    // forces a parse whatever the threshold.
    if (record_.size() >= next_parse_ || record_.size() == limit_) {
        finished_ = parse() || record_.size() == limit_;
        next_parse_ = std::min(record_.size() * 4, limit_);
    }
}

bool FlacHeaderReader::parse()
{
    if (out_of_memory_ || !begins_as_flac(record_))
        return true;
    MetadataParse decoder(record_);
    // libFLAC could not allocate the decoder, or its buffers at init; an
    // invalid one has no instance the setter could reach.
    if (!decoder.is_valid() || !decoder.set_metadata_respond_all() ||
        decoder.init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        out_of_memory_ = true;
        return true;
    }
    decoder.process_until_end_of_metadata();
    if (decoder.out_of_memory) {
        out_of_memory_ = true;
        return true;
    }
    const FLAC__StreamDecoderState state = decoder.get_state();
    // Some blocks libFLAC refuses without a word, stopping where it read
    // them or calling them out of memory: their own bytes tell.
    size_t refused = decoder.refused_block;
    try {
        // No error was reported and bytes were left, so the decoder stopped by itself. Still being
        // in the metadata state means it refused the next block; a memory error counts as a
        // refusal only when the walk finds that very block damaged.
        if (refused == SIZE_MAX && !decoder.ran_dry()) {
            if (state == FLAC__STREAM_DECODER_READ_METADATA ||
                (state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR &&
                 has_own_problem(check_blocks(record_.data(), record_.size(), SIZE_MAX),
                                 decoder.blocks_read)))
                refused = decoder.blocks_read;
        }
        header_.blocks = check_blocks(record_.data(), record_.size(), refused);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;  // no exception may cross the reader's caller
        return true;
    }
    header_.refused_block = refused;
    // With no damaged block to blame, the memory error is taken at its word.
    if (state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR && refused == SIZE_MAX) {
        out_of_memory_ = true;
        return true;
    }
    const bool damaged = refused != SIZE_MAX || decoder.damaged;
    damaged_ = damaged;
    ran_out_ = state == FLAC__STREAM_DECODER_END_OF_STREAM;
    // These two states are reached only once the last metadata block is behind the decoder.
    header_.whole =
        !damaged && decoder.found_streaminfo &&
        (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME);
    // Replaces what an earlier parse of a shorter record found, so its comments and pictures do
    // not appear twice.
    header_.metadata = std::move(decoder.metadata);
    if (decoder.found_streaminfo) {
        header_.signature.digest = decoder.digest;
        header_.min_blocksize = decoder.min_blocksize;
        header_.max_blocksize = decoder.max_blocksize;
        // FLAC stores an all-zero MD5 when the signature is unknown, so that counts as absent.
        const bool stored =
            std::any_of(decoder.digest.begin(), decoder.digest.end(), [](uint8_t byte) { return byte != 0; });
        header_.signature.state = stored ? StreamSignature::State::present : StreamSignature::State::absent;
    }
    // More bytes mend only a parse that ran out of them.
    return header_.whole || damaged || state != FLAC__STREAM_DECODER_END_OF_STREAM;
}

FlacHeader FlacHeaderReader::header()
{
    // An input that ended before the next threshold has bytes not parsed yet.
    if (!finished_)
        parse();
    finished_ = true;
    if (record_.empty())
        header_.start = FlacHeader::Start::empty;
    else
        header_.start = begins_as_flac(record_) ? FlacHeader::Start::flac : FlacHeader::Start::not_flac;
    // Needs `start` from above, and the next statement needs this flag: a record that stopped at
    // the limit does not show where the input ends.
    header_.cut_by_limit =
        !header_.whole && header_.start == FlacHeader::Start::flac && record_.size() == limit_;
    header_.ends_in_metadata = !header_.whole && ran_out_ && input_ended_ &&
                               header_.start == FlacHeader::Start::flac && !header_.cut_by_limit &&
                               !damaged_ && !out_of_memory_;
    StreamSignature &signature = header_.signature;
    // A signature parse() has read is left alone. Lack of memory is tested first, as it can also
    // be why STREAMINFO was not found.
    if (signature.state == StreamSignature::State::unreadable &&
        signature.problem == StreamSignature::Problem::none) {
        if (out_of_memory_) {
            signature.problem = StreamSignature::Problem::out_of_memory;
        } else if (header_.cut_by_limit) {
            signature.problem = StreamSignature::Problem::no_streaminfo_in_limit;
            signature.searched = limit_;
        } else {
            signature.problem = StreamSignature::Problem::no_streaminfo;
        }
    }
    // Swapping gives the memory back, which clear() need not do. With the record gone, a second
    // call would report an empty input.
    std::vector<uint8_t>().swap(record_);
    return header_;
}
