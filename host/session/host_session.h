// One media file driven through the host runtime, the way a host of this
// FFmpeg generation drives it: opened by name (probed, or with a named input
// format), its first audio stream described, its packets read and decoded
// through the stream's codec into PCM the caller owns, positioned by sample,
// and closed. Every failure comes back as a Status: its kind and the facts
// behind it (which call, which answer, which cause, which sample), never
// words: those belong to the tool that shows them.
//
// Separate sessions may run on separate threads, over the same file or
// different ones (several over one SharedInput). Between them they share a
// lock that serialises avcodec_open and avcodec_close, which the host's
// codec library does not allow to overlap, and the guarded table of the
// session's internal input URLs. Plug-ins must be loaded (their formats
// and codecs registered) before the first session opens.
#ifndef HOST_SESSION_HOST_SESSION_H
#define HOST_SESSION_HOST_SESSION_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "observed_input.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;

namespace host_session {

class SharedInput;
namespace internal {
class KeptInput;
}

// A resource in the runtime's own terms: the URL of a protocol the caller
// registered ("mem:3"), opened as it is named. A user's path is never one.
struct RuntimeUrl {
    std::string url;
};

enum class ErrorKind {
    none,
    unknown_format,  // the named input format is not registered
    no_such_file,
    cannot_open,     // the file is there but cannot be opened (permissions, descriptors, a folder, ...)
    not_recognised,  // no input format claims the file
    bad_header,      // the input format could not read the header
    no_stream,       // the file holds no audio stream
    no_decoder,      // no registered codec decodes the stream
    codec_failed,    // the codec would not open, or refused a packet
    codec_overran,   // the codec reported more output than the buffer holds
    damaged_data,    // the format's reader answered AVERROR_INVALIDDATA
    format_change,   // the format's reader answered AVERROR_NOTSUPP (a frame unlike the header)
    read_error,      // the input could not be read
    out_of_memory,
    cut_short,       // the input ended before the length its header declares
    seek_failed,     // the format's seek refused the target
    cannot_go_back,  // the target lies behind the position on an input that cannot seek
    rate_unknown,    // a seek on a stream of unknown sample rate
    past_end,        // a seek target at or past the end of the stream
    not_open,
    input_changed,  // a reopened file no longer matches what an earlier open described
    other,          // an answer of the host or format that has no meaning here
};

// The call whose answer a failure is.
enum class Call {
    none,
    open,   // opening the resource, probing it and reading its header
    probe,  // probe(): the first bytes
    open_codec,
    read,    // reading a packet
    decode,  // decoding a packet
    seek,    // the format's seek to the target
    rewind,  // the format's seek back to the stream's start
};

// The outcome of a call: ok, or a failure with its kind and facts.
struct Status {
    ErrorKind kind = ErrorKind::none;
    Call call = Call::none;
    // The host's, format's or codec's own answer behind the failure, 0 when
    // there is none.
    int code = 0;
    // The system's cause (an errno: EACCES, EMFILE, EIO, ...) when one is
    // known, found from the resource itself after the host's answer; 0 when
    // none is known.
    int system_error = 0;
    // The input format concerned: the one asked for (unknown_format), the
    // one whose reader answered (the header or a packet), "" when none.
    std::string format;
    std::string codec;      // the decoder concerned, when there is one
    uint32_t codec_id = 0;  // the stream's codec id (no_decoder)
    // The first read after a seek answered: what it says may be the seek's.
    bool after_seek = false;
    uint64_t sample = 0;  // the seek's target, when a seek is concerned
    // Where the stream ends, for past_end: found by reading (end_found) or
    // as the header declares it; neither when unknown.
    bool end_found = false;
    bool end_declared = false;
    uint64_t end = 0;

    bool ok() const { return kind == ErrorKind::none; }
};

struct Tags {
    std::string title, author, album, comment, genre;  // as stored, up to the field's NUL
    int year = 0;
    int track = 0;
};

// What the input format declared when it read the header.
struct StreamInfo {
    std::string format_name;  // the input format's short name
    std::string format_long_name;
    std::string codec_name;  // the decoder's name, or the stream's own codec_name
    uint32_t codec_id = 0;   // shown as codec_id_text gives it
    int sample_rate = 0;     // Hz; 0: unknown
    int channels = 0;
    // The codec context's bits_per_sample when set, else what the header's
    // bit rate gives: bit_rate / (sample_rate × channels); 0: unknown.
    int bits_per_sample = 0;
    // Bytes per sample in the decoded PCM: 1 for depths of 8 bits or less
    // (unsigned), else 2 (signed little-endian).
    int bytes_per_sample = 2;
    // The header's duration in microseconds; -1 when it declares none (or
    // one that is not a duration, such as AV_NOPTS_VALUE).
    int64_t duration_us = -1;
    bool total_known = false;    // total_samples holds the stream's length
    uint64_t total_samples = 0;  // per channel
    int64_t bit_rate = 0;        // bit/s, as the header declared it
    // Seeks go to the input format. When false (a pipe, a FIFO, an input of
    // unknown size) seek() decodes and discards up to its target instead.
    bool seekable = false;
    // Bytes in the whole input, when it is seekable; -1 otherwise.
    int64_t input_size = -1;
    Tags tags;
};

// Decoded PCM: whole samples of every channel, interleaved in channel order.
struct PcmBlock {
    std::vector<uint8_t> bytes;
    uint64_t first_sample = 0;  // stream position of the block's first sample
    uint64_t samples = 0;       // per channel: bytes.size() / (channels × bytes_per_sample)
};

class Session {
public:
    Session();
    // Closes.
    ~Session();

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Opens the file `path` (whatever its prefix: "pipe:x" is a file of
    // that name; "-" is standard input) by probing, or with the registered
    // input format `format_name` when it is not empty. An input that can be
    // read only once (standard input, a FIFO, a pipe, a device) is read
    // through a byte context that keeps what the open reads, so the probe
    // goes back over the same bytes and no open waits for bytes already
    // taken. Right after opening, before any
    // packet is read, the stream's time base becomes 1/sample rate, so that
    // positions and timestamps are sample numbers; then av_find_stream_info
    // runs and the stream's codec is found and opened. A session that is
    // open is closed first. On failure the session is closed.
    Status open(const std::string &path, const std::string &format_name = std::string());
    // As above, and every byte read while it runs (the probe, the header and
    // metadata, the first packets) is shown to `observer` as it passes, at
    // its offset in the input; the reads after it returns are not.
    Status open(const std::string &path, const std::string &format_name, const ByteObserver &observer);
    // As the first, reading `input` (which must outlive the session) at a
    // position of the session's own, with no open of its path.
    Status open(const SharedInput &input, const std::string &format_name);
    Status open(const SharedInput &input, const std::string &format_name, const ByteObserver &observer);
    // As open(input, format_name), for a session that seeks before it reads
    // (a decode resumed past damage): av_find_stream_info is not called, so
    // no packet is read ahead from the stream's start, where a damaged frame
    // would stop the format's decoder before the seek could pass it.
    Status open_to_seek(const SharedInput &input, const std::string &format_name);
    // As the first, over a resource of a protocol the caller registered.
    Status open(const RuntimeUrl &resource, const std::string &format_name = std::string());
    Status open(const RuntimeUrl &resource, const std::string &format_name, const ByteObserver &observer);
    bool is_open() const { return context_ != nullptr; }
    // Valid while open.
    const StreamInfo &info() const { return info_; }

    // Reads packets and decodes them through the codec until `block` holds
    // PCM (replacing what it held), at the stream's end, or on a failure.
    // Ok with block.samples == 0 means the clean end of the stream. A read
    // that ends before a declared length is ErrorKind::cut_short: the clean
    // end, or a reader's AVERROR_INVALIDDATA once the input reached its end.
    // A failure
    // is sticky: every later read and seek answers it again.
    Status read(PcmBlock &block);
    // As read(), but the PCM is added after what `block.bytes` holds, which
    // stays as it was (on a failure too): a caller gathering many blocks in
    // one buffer copies none of them again. `block.first_sample` and
    // `block.samples` describe the added PCM alone.
    Status read_more(PcmBlock &block);

    // Makes `sample` the first sample the next read delivers, exactly. A
    // target at or past a known end is ErrorKind::past_end. On a seekable
    // input of declared length the format seeks; a target it cannot reach
    // shows on the next read (a failure marked after_seek, or past_end when
    // the stream's end comes first). Otherwise (an input that cannot seek, or a
    // stream without a declared length) the next reads decode and discard
    // up to the target; a target before position() cannot be reached there.
    Status seek(uint64_t sample);

    // Makes `sample`, at or after position(), the first sample the next read
    // delivers by decoding and discarding what lies before it, without the
    // format's seek; the stream's end before it is ErrorKind::past_end on
    // the read that finds it.
    Status skip_to(uint64_t sample);

    // On a session opened over a SharedInput, the reads after this fail
    // once `bytes` more have been read (UINT64_MAX lifts the bound): what a
    // seek may cost. Without effect on other inputs.
    void limit_reading(uint64_t bytes);
    // The bytes read from a SharedInput so far (0 for other inputs).
    uint64_t bytes_read() const;

    // The stream position of the next sample read() delivers.
    uint64_t position() const { return position_; }
    bool at_end() const { return ended_; }

    // Closes the codec and the file. Safe to call at any time, repeatedly.
    void close();

    // For tools that look deeper; null when closed. Reading packets through
    // these behind the session's back makes position() meaningless.
    AVFormatContext *format_context() const { return context_; }
    AVStream *stream() const;

private:
    enum class Source { path, shared, resource };
    // `path`: what the causes of a failure are found from; `url`: the
    // runtime's name of the input, "" for `path`'s own.
    Status open_observed(Source source, const std::string &path, const std::string &url,
                         const std::string &format_name, const ByteObserver *observer,
                         bool read_ahead = true);
    Status fail(Status status);
    Status fail_open(Status status);
    Status end_of_packets(int answer);

    AVFormatContext *context_ = nullptr;
    // An input read once, kept while it opens; null for the others.
    std::unique_ptr<internal::KeptInput> kept_;
    // What reads the input again from its start, for the cause of a
    // failure; "" when nothing can.
    std::string reread_url_;
    int stream_index_ = 0;
    bool codec_open_ = false;
    StreamInfo info_;
    std::vector<int16_t> decoded_;  // the codec's output buffer, AVCODEC_MAX_AUDIO_FRAME_SIZE bytes
    uint64_t position_ = 0;
    uint64_t target_ = 0;           // reads discard what lies before it
    bool awaiting_target_ = false;  // a seek's target has not been delivered yet
    bool seek_pending_ = false;     // the format seeks and no packet was read since
    bool ended_ = false;
    Status failure_;  // sticky once set
};

// A Status's facts for logs and tests ("bad_header call=open code=-1
// errno=5 format=NAME"), never a user's words.
std::string status_facts(const Status &status);

// The kind of an answer of a format's packet reader (AVERROR_* codes; -1 is
// the end, not a failure, and gets ErrorKind::none).
Status packet_read_status(int answer);

struct ProbeScore {
    std::string format;
    int score = 0;
};

struct ProbeResult {
    Status status;                   // a failure when the file cannot be read
    std::vector<ProbeScore> scores;  // every registered format with a probe, in registration order
    std::string winner;              // the format the runtime picks; empty when none
};

// Scores the first bytes of the file `path` ("-": standard input) as the
// host's first probe round sees them (2,048 bytes at most, zero-padded),
// with every registered input format's probe.
ProbeResult probe(const std::string &path);
ProbeResult probe(const RuntimeUrl &resource);

struct FormatEntry {
    std::string name, long_name;
};

struct CodecEntry {
    std::string name;
    std::string type;  // "audio", "video", "data" or "unknown"
    uint32_t id = 0;
};

// The one place a packet meets the codec: the whole packet, through as many
// calls as the codec needs, each into `buffer` as every host of this
// generation hands it (AVCODEC_MAX_AUDIO_FRAME_SIZE bytes; sized here), the
// PCM appended to `out`: the decoder's native signed 16-bit samples as
// little-endian bytes, or, for a stream of 8 bits or less (the codec
// context's bits_per_sample), narrowed to the unsigned bytes a PcmBlock holds.
// A codec that refuses the packet or reports more than the buffer holds is a
// codec_failed or codec_overran Status.
Status decode_packet(AVCodecContext *codec, uint8_t *data, int size, std::vector<int16_t> &buffer,
                     std::vector<uint8_t> &out);

// A codec type (CODEC_TYPE_*) in words: "audio", "video", "data" or "unknown".
std::string codec_type_text(int codec_type);

// A codec id as the tool shows it: "0x" and eight upper-case hex digits.
std::string codec_id_text(uint32_t id);

// The registered input formats and codecs, in registration order.
std::vector<FormatEntry> registered_formats();
std::vector<CodecEntry> registered_codecs();

}  // namespace host_session

#endif
