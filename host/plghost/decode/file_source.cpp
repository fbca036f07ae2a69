#include "file_source.h"

#include <sys/stat.h>

#include <algorithm>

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
