#include "host_session.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "ffmpeg_api.h"

namespace host_session {
namespace {

// The host's first probe round: 2,048 bytes and 32 zeroed bytes after them.
constexpr int kProbeBytes = 2048;
constexpr int kProbePadding = 32;
// The end of the stream, as the format's packet reader answers it.
constexpr int kEndOfStream = -1;

// The codec library keeps one unguarded count of open codecs and refuses
// overlapping opens and closes, so sessions on separate threads take turns.
std::mutex &codec_open_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Status failure(ErrorKind kind, int code, std::string reason)
{
    Status status;
    status.kind = kind;
    status.code = code;
    status.reason = std::move(reason);
    return status;
}

// strerror's text with a lower-case first letter, to follow a colon.
std::string system_words(int error)
{
    std::string words = strerror(error);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string bounded_text(const char *field, size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}

bool is_folder(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string url_of(const std::string &path) { return path == "-" ? "pipe:" : path; }

// Failures to open the resource itself, before any format saw it. EPERM is
// not among them: it is -1, the answer of a header reader that failed.
bool is_access_error(int answer)
{
    switch (-answer) {
    case EACCES:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ENXIO:
    case ENODEV:
    case EMFILE:
    case ENFILE:
        return true;
    default:
        return false;
    }
}

bool is_regular_file(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Up to `count` bytes from the start of `path`, read through the runtime;
// only from a regular file: a pipe or FIFO would lose them, or block.
std::string first_bytes(const std::string &path, int count)
{
    if (!is_regular_file(path))
        return std::string();
    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    if (url_fopen(&pb, path.c_str(), URL_RDONLY) < 0)
        return std::string();
    std::string bytes(static_cast<size_t>(count), '\0');
    const int read = get_buffer(&pb, reinterpret_cast<unsigned char *>(&bytes[0]), count);
    url_fclose(&pb);
    bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return bytes;
}

// Why the header could not be read, from the format's answer and the file's
// first bytes.
std::string header_failure(const std::string &path, int answer, const AVInputFormat *forced)
{
    const bool flac = !forced || (forced->name && strcmp(forced->name, "flac_decore") == 0);
    std::string what = flac ? "cannot read the FLAC header"
                            : std::string("cannot read the header as ") + (forced->name ? forced->name : "?");
    if (answer == AVERROR_NOMEM)
        return what + ": out of memory";
    if (answer == AVERROR_IO)
        return what + ": read error";
    if (!flac)
        return what;
    if (is_regular_file(path)) {
        const std::string start = first_bytes(path, 4);
        if (start.empty())
            return what + ": the file is empty";
        if (start.compare(0, 4, "fLaC") != 0 && start.compare(0, 3, "ID3") != 0)
            return what + ": the file does not begin with the FLAC signature \"fLaC\"";
    }
    return what + ": the STREAMINFO block is damaged or missing";
}

// No probe scored the file (a probe may refuse a short file, or one whose
// stream starts after a tag, whatever its name): each registered format's
// header reader is offered it in turn, as a named format would be, and the
// first that reads it wins. Only a regular file can be read from its start
// again; AVERROR_NOFMT when none takes it.
int open_by_trying_each_format(AVFormatContext **context, const std::string &path, const std::string &url)
{
    if (!is_regular_file(path))
        return AVERROR_NOFMT;
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        if (format->flags & AVFMT_NOFILE)
            continue;  // it would not read the file at all
        if (av_open_input_file(context, url.c_str(), format, 0, nullptr) == 0) {
            av_log(nullptr, AV_LOG_INFO,
                   "%s: no input format recognised the file by its first bytes; opened it with %s, "
                   "the first whose header reader took it\n",
                   path.c_str(), format->name ? format->name : "?");
            return 0;
        }
    }
    *context = nullptr;
    return AVERROR_NOFMT;
}

Status open_failure(const std::string &path, int answer, const AVInputFormat *forced)
{
    if (answer == AVERROR(ENOENT))
        return failure(ErrorKind::no_such_file, answer, "no such file");
    if (answer == AVERROR_NOFMT)
        return failure(ErrorKind::not_recognised, answer, "not recognised as FLAC");
    if (is_access_error(answer))
        return failure(ErrorKind::cannot_open, answer, "cannot open: " + system_words(-answer));
    return failure(ErrorKind::bad_header, answer, header_failure(path, answer, forced));
}

// The header states the length in whole microseconds: the input format
// truncates 1,000,000 × (total / rate), computed in double. The total is the
// whole number of samples that gives that duration back; below 1 MHz no two
// totals share a duration, and the exact quotient's ceiling is it or a
// neighbour that the same computation tells apart.
uint64_t total_from_duration(int64_t duration_us, int sample_rate)
{
    const unsigned __int128 scaled = static_cast<unsigned __int128>(duration_us) * sample_rate;
    const uint64_t estimate = static_cast<uint64_t>((scaled + 999999) / 1000000);
    for (const uint64_t candidate : {estimate, estimate - 1, estimate + 1}) {
        const double us = 1e6 * (static_cast<double>(candidate) / sample_rate);
        if (us >= 0 && us < 9.2e18 && static_cast<int64_t>(us) == duration_us)
            return candidate;
    }
    return estimate;
}

std::string sample_text(uint64_t sample) { return "sample " + std::to_string(sample); }

// A decoder's signed 16-bit samples of a stream of 8 bits or less back as the
// unsigned bytes the session hands out: (s >> 8) + 128, exact since a
// widened 8-bit sample has a low byte of 0.
void append_narrowed(const int16_t *samples, int count, std::vector<uint8_t> &out)
{
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[start + static_cast<size_t>(i)] = static_cast<uint8_t>((samples[i] >> 8) + 128);
}

// A time base of one sample; the stream's duration goes with it: the declared
// total where there is one (a rescale of a 1/90,000 s figure can miss a
// sample above 90 kHz), else rescaled.
void set_sample_time_base(AVStream *st, const StreamInfo &info)
{
    const AVRational old_base = st->time_base;
    av_set_pts_info(st, 64, 1, info.sample_rate);
    if (st->duration == AV_NOPTS_VALUE)
        return;
    if (info.total_known && info.total_samples <= static_cast<uint64_t>(INT64_MAX))
        st->duration = static_cast<int64_t>(info.total_samples);
    else if (old_base.num > 0 && old_base.den > 0)
        st->duration = av_rescale_q(st->duration, old_base, st->time_base);
}

}  // namespace

Status packet_read_status(int answer)
{
    if (answer >= 0 || answer == kEndOfStream)
        return Status();
    switch (answer) {
    case AVERROR_INVALIDDATA:
        return failure(ErrorKind::damaged_data, answer, "damaged FLAC data");
    case AVERROR_NOTSUPP:
        return failure(ErrorKind::format_change, answer,
                       "the stream changes sample rate, channel count or depth mid-stream");
    case AVERROR_IO:
        return failure(ErrorKind::read_error, answer, "read error");
    case AVERROR_NOMEM:
        return failure(ErrorKind::out_of_memory, answer, "out of memory");
    default:
        return failure(ErrorKind::other, answer,
                       "the input format stopped with an error this host does not know (code " +
                           std::to_string(answer) + ")");
    }
}

Session::Session() = default;

Session::~Session() { close(); }

AVStream *Session::stream() const
{
    return context_ ? context_->streams[stream_index_] : nullptr;
}

Status Session::fail(Status status)
{
    failure_ = status;
    return status;
}

Status Session::fail_open(Status status)
{
    close();
    return status;
}

void Session::close()
{
    if (codec_open_) {
        std::lock_guard<std::mutex> lock(codec_open_mutex());
        avcodec_close(stream()->codec);
        codec_open_ = false;
    }
    if (context_) {
        av_close_input_file(context_);
        context_ = nullptr;
    }
    stream_index_ = 0;
    info_ = StreamInfo();
    position_ = 0;
    target_ = 0;
    awaiting_target_ = false;
    seek_pending_ = false;
    ended_ = false;
    failure_ = Status();
}

Status Session::open(const std::string &path, const std::string &format_name)
{
    return open_observed(path, format_name, nullptr);
}

Status Session::open(const std::string &path, const std::string &format_name, const ByteObserver &observer)
{
    return open_observed(path, format_name, &observer);
}

Status Session::open_observed(const std::string &path, const std::string &format_name, const ByteObserver *observer)
{
    close();
    AVInputFormat *forced = nullptr;
    if (!format_name.empty()) {
        forced = av_find_input_format(format_name.c_str());
        if (!forced)
            return failure(ErrorKind::unknown_format, 0, "unknown input format '" + format_name + "'");
    }
    if (is_folder(path))
        return failure(ErrorKind::cannot_open, AVERROR(EISDIR), "it is a folder, not a file");
    const std::string url = observer ? observed_url(url_of(path)) : url_of(path);
    std::optional<ObservedOpens> observed;
    if (observer)
        observed.emplace(*observer);
    int opened = av_open_input_file(&context_, url.c_str(), forced, 0, nullptr);
    if (opened == AVERROR_NOFMT && !forced)
        opened = open_by_trying_each_format(&context_, path, url);
    if (opened < 0) {
        context_ = nullptr;
        return open_failure(path, opened, forced);
    }

    unsigned index = 0;
    while (index < context_->nb_streams &&
           !(context_->streams[index] && context_->streams[index]->codec &&
             context_->streams[index]->codec->codec_type == CODEC_TYPE_AUDIO))
        ++index;
    if (index == context_->nb_streams)
        return fail_open(failure(ErrorKind::no_stream, 0, "no audio stream"));
    stream_index_ = static_cast<int>(index);
    AVStream *st = stream();
    AVCodecContext *codec = st->codec;

    // What the header declared, before av_find_stream_info may recompute the
    // duration and bit rate from stream values in another time base.
    info_.format_name = context_->iformat->name ? context_->iformat->name : "";
    info_.format_long_name = context_->iformat->long_name ? context_->iformat->long_name : "";
    info_.codec_id = codec_id_of(&codec->codec_id);
    info_.sample_rate = codec->sample_rate > 0 ? codec->sample_rate : 0;
    info_.channels = codec->channels > 0 ? codec->channels : 0;
    info_.bit_rate = context_->bit_rate;
    const int64_t duration = context_->duration;
    info_.duration_us = duration != AV_NOPTS_VALUE && duration > 0 ? duration : -1;
    info_.tags.title = bounded_text(context_->title, sizeof(context_->title));
    info_.tags.author = bounded_text(context_->author, sizeof(context_->author));
    info_.tags.album = bounded_text(context_->album, sizeof(context_->album));
    info_.tags.comment = bounded_text(context_->comment, sizeof(context_->comment));
    info_.tags.genre = bounded_text(context_->genre, sizeof(context_->genre));
    info_.tags.year = context_->year;
    info_.tags.track = context_->track;
    if (info_.sample_rate > 0 && info_.duration_us > 0) {
        info_.total_known = true;
        info_.total_samples = total_from_duration(info_.duration_us, info_.sample_rate);
    }

    // Timestamps in samples, before the first packet is read: the format
    // takes the time base as the host set it.
    if (info_.sample_rate > 0)
        set_sample_time_base(st, info_);
    // Real hosts call it; its answer adds nothing here, since the header
    // already described the stream, and a failed first read shows again on
    // the first read of the session.
    av_find_stream_info(context_);
    stop_observing(context_);

    // av_find_stream_info closes codecs it finds open, so the codec opens after it.
    AVCodec *decoder = avcodec_find_decoder(codec_id_argument(info_.codec_id));
    if (!decoder) {
        return fail_open(failure(ErrorKind::no_decoder, 0, "no decoder for codec id " + codec_id_text(info_.codec_id)));
    }
    info_.codec_name = decoder->name ? decoder->name : bounded_text(codec->codec_name, sizeof(codec->codec_name));
    {
        std::lock_guard<std::mutex> lock(codec_open_mutex());
        const int answer = avcodec_open(codec, decoder);
        if (answer < 0)
            return fail_open(failure(ErrorKind::codec_failed, answer,
                                     "the codec '" + info_.codec_name + "' would not open"));
        codec_open_ = true;
    }

    const int64_t per_sample = static_cast<int64_t>(info_.sample_rate) * info_.channels;
    if (codec->bits_per_sample > 0)
        info_.bits_per_sample = codec->bits_per_sample;
    else if (per_sample > 0 && info_.bit_rate > 0)
        info_.bits_per_sample = static_cast<int>(info_.bit_rate / per_sample);
    info_.bytes_per_sample = info_.bits_per_sample > 0 && info_.bits_per_sample <= 8 ? 1 : 2;

    URLContext *resource = url_fileno(&context_->pb);
    const int64_t size = resource ? url_filesize(resource) : -1;
    info_.seekable = !context_->pb.is_streamed && size > 0;

    return Status();
}

Status decode_packet(AVCodecContext *codec, uint8_t *data, int size, std::vector<int16_t> &buffer,
                     std::vector<uint8_t> &out)
{
    // Exactly the host's size, so that a write past it shows under ASan.
    buffer.resize(AVCODEC_MAX_AUDIO_FRAME_SIZE / sizeof(int16_t));
    const int capacity = AVCODEC_MAX_AUDIO_FRAME_SIZE;
    const bool narrow = codec->bits_per_sample > 0 && codec->bits_per_sample <= 8;
    while (size > 0) {
        int written = capacity;
        const int used = avcodec_decode_audio2(codec, buffer.data(), &written, data, size);
        if (used < 0)
            return failure(ErrorKind::codec_failed, used, "the codec refused a packet");
        if (written < 0 || written > capacity)
            return failure(ErrorKind::codec_failed, written, "the codec overran its output buffer");
        if (narrow) {
            append_narrowed(buffer.data(), written / 2, out);
        } else {
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(buffer.data());
            out.insert(out.end(), bytes, bytes + written);
        }
        if (used == 0)
            break;  // the codec takes nothing more of this packet
        const int taken = std::min(used, size);
        data += taken;
        size -= taken;
    }
    return Status();
}

Status Session::end_of_packets(int answer)
{
    const bool after_seek = seek_pending_;
    seek_pending_ = false;
    if (answer == kEndOfStream) {
        if (info_.total_known && position_ < info_.total_samples)
            return fail(failure(ErrorKind::cut_short, answer, "the file ends before its declared length"));
        if (awaiting_target_)
            return fail(failure(ErrorKind::past_end, answer,
                                sample_text(target_) + " is at or past the end of the stream, which ends at " +
                                    sample_text(position_)));
        ended_ = true;
        return Status();
    }
    if (after_seek && answer == AVERROR_INVALIDDATA)
        return fail(failure(ErrorKind::seek_failed, answer,
                            "cannot seek to " + sample_text(target_) +
                                ": it lies past the end of the stream, or the data there is damaged"));
    return fail(packet_read_status(answer));
}

Status Session::read(PcmBlock &block)
{
    block.bytes.clear();
    block.samples = 0;
    block.first_sample = position_;
    if (!context_)
        return failure(ErrorKind::not_open, 0, "no file is open");
    if (!failure_.ok())
        return failure_;
    if (ended_)
        return Status();
    const uint64_t sample_bytes =
        static_cast<uint64_t>(std::max(info_.channels, 1)) * static_cast<uint64_t>(info_.bytes_per_sample);
    for (;;) {
        AVPacket packet;
        av_init_packet(&packet);
        packet.data = nullptr;
        packet.size = 0;
        const int answer = av_read_frame(context_, &packet);
        if (answer < 0)
            return end_of_packets(answer);
        const bool after_seek = seek_pending_;
        seek_pending_ = false;
        if (packet.stream_index != stream_index_) {
            av_free_packet(&packet);
            continue;
        }
        // The first packet after a seek says where the seek landed, when it
        // carries a timestamp (in samples: the time base is one sample).
        // Later packets are counted: a host library may invent timestamps
        // from a running clock that restarts at 0 after its read-ahead.
        const bool placed = after_seek && packet.pts != AV_NOPTS_VALUE && packet.pts >= 0;
        uint64_t first = placed ? static_cast<uint64_t>(packet.pts) : position_;
        block.bytes.clear();
        const Status decoded = decode_packet(stream()->codec, packet.data, packet.size, decoded_, block.bytes);
        av_free_packet(&packet);
        if (!decoded.ok())
            return fail(decoded);

        uint64_t samples = block.bytes.size() / sample_bytes;
        block.bytes.resize(samples * sample_bytes);
        if (first < target_) {
            const uint64_t skipped = std::min(target_ - first, samples);
            block.bytes.erase(block.bytes.begin(), block.bytes.begin() + static_cast<ptrdiff_t>(skipped * sample_bytes));
            first += skipped;
            samples -= skipped;
        }
        position_ = first + samples;
        if (samples == 0)
            continue;
        block.first_sample = first;
        block.samples = samples;
        awaiting_target_ = false;
        return Status();
    }
}

Status Session::seek(uint64_t sample)
{
    if (!context_)
        return failure(ErrorKind::not_open, 0, "no file is open");
    if (!failure_.ok())
        return failure_;
    if (info_.total_known && sample >= info_.total_samples)
        return failure(ErrorKind::past_end, 0,
                       sample_text(sample) + " is at or past the end of the stream (" +
                           std::to_string(info_.total_samples) + " samples)");
    if (info_.sample_rate <= 0)
        return failure(ErrorKind::seek_failed, 0, "cannot seek: the stream's sample rate is unknown");
    // Without a declared length nothing tells where a format's seek landed
    // (it may land at the start), so the session decodes up to the target,
    // going back through the start of the stream when it must.
    if (!info_.seekable || !info_.total_known) {
        if (sample < position_) {
            if (!info_.seekable)
                return failure(ErrorKind::seek_failed, 0,
                               "cannot go back to " + sample_text(sample) + ": the input cannot seek");
            const int answer = av_seek_frame(context_, stream_index_, 0, 0);
            if (answer < 0)
                return fail(failure(ErrorKind::seek_failed, answer, "cannot go back to the start of the stream"));
            position_ = 0;
            seek_pending_ = true;
            ended_ = false;
        }
        if (ended_ && sample > position_)
            return failure(ErrorKind::past_end, 0,
                           sample_text(sample) + " is past the end of the stream, which ends at " +
                               sample_text(position_));
        target_ = sample;
        awaiting_target_ = true;
        return Status();
    }
    if (sample > static_cast<uint64_t>(INT64_MAX))
        return failure(ErrorKind::past_end, 0, sample_text(sample) + " is past the end of the stream");
    const int answer = av_seek_frame(context_, stream_index_, static_cast<int64_t>(sample), 0);
    if (answer < 0)
        return fail(failure(ErrorKind::seek_failed, answer, "cannot seek to " + sample_text(sample)));
    position_ = sample;
    target_ = sample;
    awaiting_target_ = true;
    seek_pending_ = true;
    ended_ = false;
    return Status();
}

ProbeResult probe(const std::string &path)
{
    ProbeResult result;
    if (is_folder(path)) {
        result.status = failure(ErrorKind::cannot_open, AVERROR(EISDIR), "it is a folder, not a file");
        return result;
    }
    const std::string url = url_of(path);
    ByteIOContext pb;
    memset(&pb, 0, sizeof(pb));
    const int opened = url_fopen(&pb, url.c_str(), URL_RDONLY);
    if (opened < 0) {
        result.status = opened == AVERROR(ENOENT)
                            ? failure(ErrorKind::no_such_file, opened, "no such file")
                            : failure(ErrorKind::cannot_open, opened, "cannot open: " + system_words(-opened));
        return result;
    }
    std::vector<unsigned char> bytes(kProbeBytes + kProbePadding, 0);
    const int size = get_buffer(&pb, bytes.data(), kProbeBytes);
    url_fclose(&pb);
    if (size < 0) {
        result.status = failure(ErrorKind::read_error, size, "read error: " + system_words(-size));
        return result;
    }

    AVProbeData data;
    data.filename = url.c_str();
    data.buf = bytes.data();
    data.buf_size = size;
    for (AVInputFormat *format = first_iformat; format; format = format->next) {
        ProbeScore score;
        score.format = format->name ? format->name : "";
        score.score = format->read_probe ? format->read_probe(&data) : 0;
        result.scores.push_back(score);
    }
    const AVInputFormat *winner = av_probe_input_format(&data, 1);
    if (winner)
        result.winner = winner->name ? winner->name : "";
    return result;
}

std::vector<FormatEntry> registered_formats()
{
    std::vector<FormatEntry> formats;
    for (AVInputFormat *format = first_iformat; format; format = format->next)
        formats.push_back({format->name ? format->name : "", format->long_name ? format->long_name : ""});
    return formats;
}

std::string codec_id_text(uint32_t id)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(id));
    return text;
}

std::string codec_type_text(int codec_type)
{
    switch (codec_type) {
    case CODEC_TYPE_VIDEO: return "video";
    case CODEC_TYPE_AUDIO: return "audio";
    case CODEC_TYPE_DATA: return "data";
    default: return "unknown";
    }
}

std::vector<CodecEntry> registered_codecs()
{
    std::vector<CodecEntry> codecs;
    for (AVCodec *codec = first_avcodec; codec; codec = codec->next) {
        CodecEntry entry;
        entry.name = codec->name ? codec->name : "";
        entry.type = codec_type_text(codec->type);
        entry.id = codec_id_of(&codec->id);
        codecs.push_back(entry);
    }
    return codecs;
}

}  // namespace host_session
