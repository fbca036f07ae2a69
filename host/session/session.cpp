// The session: a file opened through the runtime, its stream described, its
// packets decoded into PCM, positioned by sample, and closed.
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "ffmpeg_api.h"
#include "host_session.h"
#include "internal_inputs.h"
#include "mul_div.h"
#include "session_internal.h"
#include "shared_input.h"

namespace host_session {
namespace {

using internal::failure;

// The end of the stream, as the format's packet reader answers it.
constexpr int kEndOfStream = -1;
// How far a header reader may have read when it failed: a file's metadata
// (pictures among it) rarely outgrows this, and the check runs only then.
constexpr int64_t kHeaderReach = int64_t(64) << 20;

// The codec library keeps one unguarded count of open codecs and refuses
// overlapping opens and closes, so sessions on separate threads take turns.
std::mutex &codec_open_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string bounded_text(const char *field, size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}

// Failures to open the resource itself, before any format saw it. EPERM is
// not among them: it is -1, the answer of a header reader that failed.
bool is_access_error(int answer)
{
    switch (-answer) {
    case ENOENT:
    case EACCES:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ENXIO:
    case ENODEV:
    case EMFILE:
    case ENFILE: return true;
    default: return false;
    }
}

// The name of the one registered input format that reads files; "" when
// there are none or several.
std::string only_file_format()
{
    const AVInputFormat *only = nullptr;
    for (const AVInputFormat *format = first_iformat; format; format = format->next) {
        if (format->flags & AVFMT_NOFILE)
            continue;
        if (only)
            return std::string();
        only = format;
    }
    return only && only->name ? only->name : "";
}

// The kind of a failed open, with the cause found from the resource: its
// open, its first bytes (which a probe that met a read error takes for an
// unknown format) or the bytes a header reader read, read again through
// `reread_url` ("" when nothing reads them again).
Status open_failure(const std::string &path, const std::string &reread_url, int answer,
                    const AVInputFormat *forced)
{
    if (is_access_error(answer))
        return internal::open_failure_cause(path, answer);
    if (answer == AVERROR_NOFMT) {
        Status status = failure(ErrorKind::not_recognised, Call::open, answer);
        status.system_error = internal::read_failure_cause(reread_url, 0, kHeaderReach);
        if (status.system_error != 0)
            status.kind = status.system_error == ENOMEM ? ErrorKind::out_of_memory : ErrorKind::read_error;
        return status;
    }
    Status status = failure(ErrorKind::bad_header, Call::open, answer);
    // The format whose header reader failed: the one asked for, else the one
    // the runtime picked, which a probe of the same bytes names, or which
    // the only format that reads files must have been.
    if (forced)
        status.format = forced->name ? forced->name : "";
    else if (!reread_url.empty())
        status.format = internal::probe_url(path, reread_url).winner;
    else
        status.format = only_file_format();
    if (answer != AVERROR_NOMEM)
        status.system_error = internal::read_failure_cause(reread_url, 0, kHeaderReach);
    if (status.system_error == ENOMEM)
        status.kind = ErrorKind::out_of_memory;
    return status;
}

// The header states the length in whole microseconds: the input format
// truncates 1,000,000 × (total / rate), computed in double. The total is the
// whole number of samples that gives that duration back; below 1 MHz no two
// totals share a duration, and the exact quotient's ceiling is it or a
// neighbour that the same computation tells apart.
uint64_t total_from_duration(int64_t duration_us, int sample_rate)
{
    uint64_t estimate;
    if (!portable::mul_div_u64(static_cast<uint64_t>(duration_us), static_cast<uint64_t>(sample_rate),
                               1000000, portable::Rounding::up, &estimate))
        estimate = UINT64_MAX;
    for (const uint64_t candidate : {estimate, estimate - 1, estimate + 1}) {
        const double us = 1e6 * (static_cast<double>(candidate) / sample_rate);
        if (us >= 0 && us < 9.2e18 && static_cast<int64_t>(us) == duration_us)
            return candidate;
    }
    return estimate;
}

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

// The decoder's native signed 16-bit samples as the little-endian bytes a
// PcmBlock holds: their own bytes on a little-endian host.
void append_little_endian(const int16_t *samples, int count, std::vector<uint8_t> &out)
{
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(samples);
    if (first == 1) {
        out.insert(out.end(), bytes, bytes + 2 * static_cast<size_t>(count));
        return;
    }
    const size_t start = out.size();
    out.resize(start + 2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint16_t value = static_cast<uint16_t>(samples[i]);
        out[start + 2 * static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
        out[start + 2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(value >> 8);
    }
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

Session::Session() = default;

Session::~Session()
{
    close();
}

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
    kept_.reset();
    reread_url_.clear();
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
    return open_observed(Source::path, path, std::string(), format_name, nullptr);
}

Status Session::open(const std::string &path, const std::string &format_name, const ByteObserver &observer)
{
    return open_observed(Source::path, path, std::string(), format_name, &observer);
}

Status Session::open(const SharedInput &input, const std::string &format_name)
{
    if (!input.is_open())
        return failure(ErrorKind::not_open, Call::open, 0);
    return open_observed(Source::shared, input.path(), input.url(), format_name, nullptr);
}

Status Session::open(const SharedInput &input, const std::string &format_name, const ByteObserver &observer)
{
    if (!input.is_open())
        return failure(ErrorKind::not_open, Call::open, 0);
    return open_observed(Source::shared, input.path(), input.url(), format_name, &observer);
}

Status Session::open_to_seek(const SharedInput &input, const std::string &format_name)
{
    if (!input.is_open())
        return failure(ErrorKind::not_open, Call::open, 0);
    return open_observed(Source::shared, input.path(), input.url(), format_name, nullptr, false);
}

Status Session::open(const RuntimeUrl &resource, const std::string &format_name)
{
    return open_observed(Source::resource, resource.url, resource.url, format_name, nullptr);
}

Status Session::open(const RuntimeUrl &resource, const std::string &format_name, const ByteObserver &observer)
{
    return open_observed(Source::resource, resource.url, resource.url, format_name, &observer);
}

void Session::limit_reading(uint64_t bytes)
{
    internal::set_read_budget(context_, bytes);
}

uint64_t Session::bytes_read() const
{
    return internal::bytes_read(context_);
}

Status Session::skip_to(uint64_t sample)
{
    if (!context_)
        return failure(ErrorKind::not_open, Call::none, 0);
    if (!failure_.ok())
        return failure_;
    if (sample < position_) {
        Status status = failure(ErrorKind::cannot_go_back, Call::seek, 0);
        status.sample = sample;
        return status;
    }
    if (sample == position_)
        return Status();
    if (ended_ || (info_.total_known && sample >= info_.total_samples)) {
        Status status = failure(ErrorKind::past_end, Call::seek, 0);
        status.sample = sample;
        status.end_found = ended_;
        status.end_declared = !ended_;
        status.end = ended_ ? position_ : info_.total_samples;
        return status;
    }
    target_ = sample;
    awaiting_target_ = true;
    return Status();
}

Status Session::open_observed(Source source, const std::string &path, const std::string &input_url,
                              const std::string &format_name, const ByteObserver *observer, bool read_ahead)
{
    close();
    AVInputFormat *forced = nullptr;
    if (!format_name.empty()) {
        forced = av_find_input_format(format_name.c_str());
        if (!forced) {
            Status status = failure(ErrorKind::unknown_format, Call::open, 0);
            status.format = format_name;
            return status;
        }
    }
    if (internal::is_folder(path)) {
        Status status = failure(ErrorKind::cannot_open, Call::open, AVERROR(EISDIR));
        status.system_error = EISDIR;
        return status;
    }
    internal::register_protocols();
    std::string base_url = input_url;
    if (source == Source::path && internal::is_read_once(path)) {
        // The runtime goes back to a probe's start by opening its input
        // again when the seek fails: the bytes of a pipe or a FIFO would be
        // gone, and a FIFO's open would wait for a writer that has left.
        kept_.reset(new (std::nothrow) internal::KeptInput);
        const Status kept =
            kept_ ? kept_->open(path) : failure(ErrorKind::out_of_memory, Call::open, AVERROR_NOMEM);
        if (!kept.ok()) {
            kept_.reset();
            return kept;
        }
        base_url = kept_->url();
    } else if (source == Source::path) {
        base_url = internal::url_of(path);
        reread_url_ = internal::can_read_again(path) ? base_url : std::string();
    } else {
        // The runtime's "pipe:" is standard input, which reads on.
        reread_url_ = base_url.compare(0, 5, "pipe:") == 0 ? std::string() : base_url;
    }
    internal::InternalUrl observed;
    if (observer) {
        if (const int cause = observed.hand_out_observed(base_url, *observer)) {
            Status status = failure(cause == ENOMEM ? ErrorKind::out_of_memory : ErrorKind::cannot_open,
                                    Call::open, AVERROR(cause));
            status.system_error = cause;
            return fail_open(status);
        }
    }
    const std::string &url = observer ? observed.url() : base_url;
    int opened = av_open_input_file(&context_, url.c_str(), forced, 0, nullptr);
    // A file no probe claims is opened again from its start, as a regular
    // file or from the kept bytes, for each format's header reader.
    if (opened == AVERROR_NOFMT && !forced && source != Source::resource &&
        (!reread_url_.empty() || (kept_ && kept_->holds_start())))
        opened = internal::open_by_trying_each_format(&context_, path, url);
    if (opened < 0) {
        context_ = nullptr;
        const Status status = open_failure(path, reread_url_, opened, forced);
        close();
        return status;
    }

    unsigned index = 0;
    while (index < context_->nb_streams && !(context_->streams[index] && context_->streams[index]->codec &&
                                             context_->streams[index]->codec->codec_type == CODEC_TYPE_AUDIO))
        ++index;
    if (index == context_->nb_streams)
        return fail_open(failure(ErrorKind::no_stream, Call::open, 0));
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
    if (read_ahead)
        av_find_stream_info(context_);
    internal::stop_observing(context_);
    if (kept_)
        kept_->stop_keeping();

    // av_find_stream_info closes codecs it finds open, so the codec opens after it.
    AVCodec *decoder = avcodec_find_decoder(codec_id_argument(info_.codec_id));
    if (!decoder) {
        Status status = failure(ErrorKind::no_decoder, Call::open_codec, 0);
        status.codec_id = info_.codec_id;
        return fail_open(status);
    }
    info_.codec_name =
        decoder->name ? decoder->name : bounded_text(codec->codec_name, sizeof(codec->codec_name));
    {
        std::lock_guard<std::mutex> lock(codec_open_mutex());
        const int answer = avcodec_open(codec, decoder);
        if (answer < 0) {
            // A codec's init that found no memory answers the host's own code.
            Status status =
                failure(answer == AVERROR_NOMEM ? ErrorKind::out_of_memory : ErrorKind::codec_failed,
                        Call::open_codec, answer);
            status.codec = info_.codec_name;
            return fail_open(status);
        }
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
    info_.input_size = info_.seekable ? size : -1;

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
            return failure(ErrorKind::codec_failed, Call::decode, used);
        if (written < 0 || written > capacity)
            return failure(ErrorKind::codec_overran, Call::decode, written);
        if (narrow)
            append_narrowed(buffer.data(), written / 2, out);
        else
            append_little_endian(buffer.data(), written / 2, out);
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
    const bool short_of_total = info_.total_known && position_ < info_.total_samples;
    if (answer == kEndOfStream) {
        if (short_of_total)
            return fail(failure(ErrorKind::cut_short, Call::read, answer));
        if (awaiting_target_) {
            Status status = failure(ErrorKind::past_end, Call::read, answer);
            status.sample = target_;
            status.end_found = true;
            status.end = position_;
            return fail(status);
        }
        ended_ = true;
        return Status();
    }
    Status status = packet_read_status(answer);
    // Bytes after the last frame (an ID3v1 tag, say) that a reader calls
    // damaged once every declared sample is out: the stream ended whole.
    if (status.kind == ErrorKind::damaged_data && !after_seek && !awaiting_target_ && info_.total_known &&
        position_ == info_.total_samples) {
        ended_ = true;
        return Status();
    }
    status.format = info_.format_name;
    status.after_seek = after_seek;
    if (after_seek)
        status.sample = target_;
    // A reader that calls the end of a cut input damaged data: the input
    // ran out cleanly before the declared length.
    if (!after_seek && status.kind == ErrorKind::damaged_data && short_of_total && url_feof(&context_->pb) &&
        url_ferror(&context_->pb) == 0)
        status.kind = ErrorKind::cut_short;
    if (status.kind == ErrorKind::read_error) {
        bool read_again = false;
        status.system_error = internal::packet_read_cause(context_, reread_url_, &read_again);
        // Bytes that read cleanly again were not the failure: a reader's
        // other AVERROR_IO is a packet it could not allocate.
        if ((status.system_error == 0 && read_again) || status.system_error == ENOMEM)
            status.kind = ErrorKind::out_of_memory;
    }
    return fail(status);
}

Status Session::read(PcmBlock &block)
{
    block.bytes.clear();
    return read_more(block);
}

Status Session::read_more(PcmBlock &block)
{
    const size_t base = block.bytes.size();
    block.samples = 0;
    block.first_sample = position_;
    if (!context_)
        return failure(ErrorKind::not_open, Call::none, 0);
    if (!failure_.ok())
        return failure_;
    if (ended_)
        return Status();
    const uint64_t sample_bytes =
        static_cast<uint64_t>(std::max(info_.channels, 1)) * static_cast<uint64_t>(info_.bytes_per_sample);
    const auto added = [&](uint64_t sample) {
        return block.bytes.begin() + static_cast<ptrdiff_t>(base + sample * sample_bytes);
    };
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
        block.bytes.resize(base);
        const Status decoded =
            decode_packet(stream()->codec, packet.data, packet.size, decoded_, block.bytes);
        av_free_packet(&packet);
        if (!decoded.ok()) {
            block.bytes.resize(base);
            return fail(decoded);
        }

        uint64_t samples = (block.bytes.size() - base) / sample_bytes;
        block.bytes.erase(added(samples), block.bytes.end());
        if (first < target_) {
            const uint64_t skipped = std::min(target_ - first, samples);
            block.bytes.erase(added(0), added(skipped));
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
        return failure(ErrorKind::not_open, Call::none, 0);
    if (!failure_.ok())
        return failure_;
    auto refused = [sample](ErrorKind kind, Call call, int code) {
        Status status = failure(kind, call, code);
        status.sample = sample;
        return status;
    };
    if (info_.total_known && sample >= info_.total_samples) {
        Status status = refused(ErrorKind::past_end, Call::seek, 0);
        status.end_declared = true;
        status.end = info_.total_samples;
        return status;
    }
    if (info_.sample_rate <= 0)
        return refused(ErrorKind::rate_unknown, Call::seek, 0);
    // Without a declared length nothing tells where a format's seek landed
    // (it may land at the start), so the session decodes up to the target,
    // going back through the start of the stream when it must.
    if (!info_.seekable || !info_.total_known) {
        if (sample < position_) {
            if (!info_.seekable)
                return refused(ErrorKind::cannot_go_back, Call::seek, 0);
            const int answer = av_seek_frame(context_, stream_index_, 0, 0);
            if (answer < 0)
                return fail(refused(ErrorKind::seek_failed, Call::rewind, answer));
            position_ = 0;
            seek_pending_ = true;
            ended_ = false;
        }
        if (ended_ && sample > position_) {
            Status status = refused(ErrorKind::past_end, Call::seek, 0);
            status.end_found = true;
            status.end = position_;
            return status;
        }
        target_ = sample;
        awaiting_target_ = true;
        return Status();
    }
    if (sample > static_cast<uint64_t>(INT64_MAX))
        return refused(ErrorKind::past_end, Call::seek, 0);
    const int answer = av_seek_frame(context_, stream_index_, static_cast<int64_t>(sample), 0);
    if (answer < 0)
        return fail(refused(ErrorKind::seek_failed, Call::seek, answer));
    position_ = sample;
    target_ = sample;
    awaiting_target_ = true;
    seek_pending_ = true;
    ended_ = false;
    return Status();
}

}  // namespace host_session
