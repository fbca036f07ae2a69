#include "file_source.h"

#include <sys/stat.h>

#include <algorithm>

#include "damage_recovery.h"
#include "decode_reasons.h"
#include "shared_input.h"

namespace {

using host_session::Status;
using host_session::StreamInfo;
using Kind = FileFailure::Kind;

bool rate_channels_and_depth_known(const StreamInfo &info)
{
    return info.sample_rate > 0 && info.channels > 0 && info.bits_per_sample > 0;
}

// The failures a decode may go on past: the data, not the host.
bool is_damage(const Status &status)
{
    return status.kind == host_session::ErrorKind::damaged_data ||
           status.kind == host_session::ErrorKind::cut_short;
}

// Silence handed on at a time: a long stretch is not held in memory at once.
constexpr uint64_t kSilenceBytes = 1 << 20;

}  // namespace

FileFailure FileSource::failure(Kind kind) const
{
    FileFailure failure;
    failure.kind = kind;
    failure.input = request_.input;
    failure.info = plan_.info;
    failure.header = plan_.header;
    failure.start = plan_.start;
    if (request_.start)
        failure.start_text = request_.start->text;
    if (request_.until)
        failure.until_text = request_.until->text;
    return failure;
}

std::optional<FileFailure> FileSource::open(const SourceRequest &request)
{
    request_ = request;
    // A regular file is opened once: every session of the decode reads that
    // descriptor, so a file renamed over the path meanwhile changes none of
    // the PCM (only a failure's frame check reads the path again), and a
    // refusal carries the system's own cause.
    Status opened = host_session::can_share(request.input) ? shared_.open(request.input) : Status();
    FlacHeaderReader header_reader;
    if (opened.ok())
        opened = shared_.is_open()
                     ? session_.open(shared_, request.input_format, header_reader.observer())
                     : session_.open(request.input, request.input_format, header_reader.observer());
    plan_.header = header_reader.header();
    if (!opened.ok()) {
        FileFailure failed = failure(Kind::not_opened);
        failed.status = opened;
        failed.frame_mismatch = frame_mismatch_behind(opened, request.input);
        return failed;
    }
    const StreamInfo &info = plan_.info = session_.info();
    if (rate_channels_and_depth_known(info) && !depth_decoded(info.bits_per_sample))
        return failure(Kind::depth_not_decoded);
    if (!rate_channels_and_depth_known(info))
        return failure(Kind::undecodable);

    if (request.start) {
        plan_.start = time_to_sample(request.start->time, info.sample_rate);
        if (info.total_known && plan_.start >= info.total_samples)
            return failure(Kind::start_past_end);
    }
    // --until's sample is the first not decoded; the declared end comes
    // before it, unless the stream holds more than it declares.
    if (request.until) {
        plan_.until = time_to_sample(request.until->time, info.sample_rate);
        if (plan_.until <= plan_.start)
            return failure(Kind::until_at_start);
    }
    plan_.end = std::min(info.total_known ? info.total_samples : UINT64_MAX, plan_.until);
    plan_.wav = {static_cast<unsigned>(info.channels), static_cast<unsigned>(info.sample_rate),
                 static_cast<unsigned>(info.bits_per_sample),
                 tagged_channel_mask(plan_.header.metadata, static_cast<unsigned>(info.channels))};
    struct stat file;
    seek_budget_ = seek_read_budget(shared_.is_open() && fstat(shared_.descriptor(), &file) == 0
                                        ? static_cast<uint64_t>(file.st_size)
                                        : 0);
    plan_segments(plan_, request.threads, shared_.is_open());
    return std::nullopt;
}

SourceEnd FileSource::read(FileProgress *progress, const PcmConsumer &consume)
{
    if (progress) {
        progress->sample_rate = plan_.info.sample_rate;
        progress->total = plan_.end == UINT64_MAX ? 0 : plan_.end - plan_.start;
    }
    const SourceEnd end = read_plan(progress, consume);
    return request_.keep_going ? read_past_damage(end, progress, consume) : end;
}

bool FileSource::hand_on_silence(uint64_t first, uint64_t end, FileProgress *progress,
                                 const PcmConsumer &consume)
{
    const uint64_t sample_bytes =
        static_cast<uint64_t>(plan_.info.channels) * static_cast<uint64_t>(plan_.info.bytes_per_sample);
    const uint64_t most = std::max<uint64_t>(kSilenceBytes / sample_bytes, 1);
    // 8-bit PCM is unsigned: its silence is the middle of the range.
    const uint8_t silence = plan_.info.bytes_per_sample == 1 ? 0x80 : 0;
    for (uint64_t at = first; at < end;) {
        const uint64_t samples = std::min(end - at, most);
        std::vector<uint8_t> pcm(static_cast<size_t>(samples * sample_bytes), silence);
        if (!consume(pcm))
            return false;
        if (progress)
            progress->add(samples);
        at += samples;
    }
    return true;
}

SourceEnd FileSource::read_past_damage(SourceEnd end, FileProgress *progress, const PcmConsumer &consume)
{
    using Then = DamagedStretch::Then;
    const StreamInfo &info = plan_.info;
    // A read resumed past damage that fails before where it resumed (its
    // seek missed, and the decode from the start met the damage again)
    // cannot go on.
    uint64_t resumed_at = 0;
    while (!end.consumer_stopped && is_damage(end.status) && end.position >= resumed_at) {
        DamagedStretch stretch;
        // A decode from the start to --start's sample meets damage before it.
        stretch.first = std::max(end.position, plan_.start);
        stretch.end = plan_.end;
        stretch.cause = end.status;
        stretch.cause.after_seek = false;
        if (end.status.kind == host_session::ErrorKind::cut_short)
            stretch.then = Then::input_ends;
        else if (!info.seekable || !shared_.is_open())
            stretch.then = Then::cannot_seek;
        else if (!info.total_known)
            stretch.then = Then::no_length;
        if (stretch.then != Then::silenced) {
            // What was decoded is kept; nothing is made up for the rest.
            damaged_.push_back(stretch);
            end.status = Status();
            return end;
        }
        const Resume resume = find_resume(
            resume_search(end.position, plan_.end, plan_.header.min_blocksize, plan_.header.max_blocksize),
            session_probe(shared_, info.format_name, info, seek_budget_));
        if (!resume.failure.ok()) {
            end.status = resume.failure;
            return end;
        }
        stretch.end = std::max(std::min(resume.sample, plan_.end), stretch.first);
        // A damaged last frame is silence; a longer tail that no frame of
        // decodes (a cut the reader took for damage) is not made up.
        const uint64_t largest_block = plan_.header.max_blocksize > 0 ? plan_.header.max_blocksize : 65535;
        if (stretch.end == info.total_samples && resume.probes > 0 &&
            stretch.end - stretch.first > largest_block) {
            stretch.then = Then::nothing_after;
            damaged_.push_back(stretch);
            end.status = Status();
            return end;
        }
        if (stretch.end > stretch.first)
            damaged_.push_back(stretch);
        if (!hand_on_silence(stretch.first, stretch.end, progress, consume)) {
            end.consumer_stopped = true;
            end.position = stretch.first;
            return end;
        }
        if (stretch.end >= plan_.end) {
            end.status = Status();
            end.position = plan_.end;
            return end;
        }
        // On in one pass, through sessions that open to seek: one that read
        // ahead would meet damage at the stream's start first.
        session_.close();
        resumed_at = stretch.end;
        const std::string &format = info.format_name;
        const Status opened = session_.open_to_seek(shared_, format);
        if (!opened.ok()) {
            end.status = opened;
            end.position = resumed_at;
            return end;
        }
        const Reopen reopen = [this, &format](host_session::Session &again) {
            return again.open_to_seek(shared_, format);
        };
        const size_t sessions = end.sessions_decoding;
        end = read_in_one_pass(session_, resumed_at, plan_.until, seek_budget_, reopen, progress, consume);
        end.sessions_decoding = std::max(sessions, end.sessions_decoding);
    }
    return end;
}

SourceEnd FileSource::read_plan(FileProgress *progress, const PcmConsumer &consume)
{
    if (plan_.in_segments()) {
        session_.close();
        SegmentedInput segmented;
        segmented.input = &shared_;
        segmented.seek_budget = seek_budget_;
        // The format the first open settled on, probed or not: the segments'
        // opens need not find it again.
        segmented.input_format = plan_.info.format_name;
        segmented.info = plan_.info;
        segmented.first = plan_.start;
        segmented.until = plan_.until;
        segmented.threads = plan_.threads;
        segmented.starts = plan_.segment_starts;
        segmented.largest_block = plan_.header.max_blocksize;
        return read_in_segments(segmented, progress, consume);
    }
    Reopen reopen;
    if (shared_.is_open())
        reopen = [this](host_session::Session &again) { return again.open(shared_, plan_.info.format_name); };
    return read_in_one_pass(session_, plan_.start, plan_.until, seek_budget_, reopen, progress, consume);
}

FileFailure FileSource::stopped(const SourceEnd &end) const
{
    FileFailure failed = failure(Kind::stopped);
    failed.status = end.status;
    failed.position = end.position;
    failed.frame_mismatch = frame_mismatch_behind(end.status, request_.input);
    return failed;
}
