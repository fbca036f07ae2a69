// Runs plghost's per-file pipeline over the input as a file: the decode
// command's plan (decode_plan), the file run from open to outcome
// (run_file: the header reader, the source in one pass or in segments,
// the MD5 sink, the raw or WAV sink on a stream or a seekable file), and on
// request plghost test's check of the same file on one thread. It holds the
// outcome to what plghost promises: a failure is a value; over a stream
// libFLAC decodes cleanly the output is libFLAC's PCM from the start to the
// end asked for, whole on success and a prefix of it on failure; the MD5
// verdict is libFLAC's own; a WAV header gives the sizes of what follows;
// and test, on one thread, ends as the decode on several does. With
// --keep-going the damaged stretches follow each other within the samples
// asked for, only the last may end the output, the PCM outside them is
// libFLAC's at its own place and inside them silence, and test names the
// same stretches. A broken promise aborts, so libFuzzer keeps the input.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <FLAC/format.h>

#include "decode_plan.h"
#include "ffmpeg_api.h"
#include "file_pipeline.h"
#include "in_process_plugin.h"
#include "input_file.h"
#include "pipeline_options.h"
#include "promise.h"
#include "reference_decoder.h"
#include "sample_time.h"

namespace {

// libFLAC decodes inputs up to this size as the yardstick; larger ones
// still run through the pipeline, unchecked.
constexpr size_t kReferenceLimit = 1 << 20;

constexpr char kBrokenPromise[] = "fuzz_pipeline: plghost";

// libFLAC's decode of the whole input, when it is clean and of a depth the
// plug-in hands out.
struct Reference {
    bool applies = false;
    std::vector<uint8_t> pcm;  // raw PCM as plghost writes it
    unsigned sample_rate = 0;  // STREAMINFO's, which --start and --until are read in
    unsigned frame_bytes = 0;
    bool md5_matches = false;  // libFLAC's check; true when the stream carries no signature
    // Every frame libFLAC decoded was numbered by the samples before it (see
    // below), so one pass and segments read the same stream; false for an
    // input too large to decode here.
    bool numbered_as_counted = false;
};

Reference reference_of(const std::vector<uint8_t> &stream)
{
    Reference reference;
    if (stream.size() > kReferenceLimit)
        return reference;
    test_fixtures::ReferenceDecoder decoder(stream);
    decoder.set_md5_checking(true);
    bool decoded = decoder.read_metadata();
    if (decoded) {
        for (test_fixtures::DecodeStep &step : decoder.decode_steps()) {
            decoded = decoded && step.decoded;
            reference.pcm.insert(reference.pcm.end(), step.pcm.begin(), step.pcm.end());
        }
    }
    decoded = decoded && !decoder.failed && decoder.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM;
    const FLAC__StreamMetadata *streaminfo = decoder.blocks.empty() ? nullptr : decoder.blocks[0].get();
    reference.md5_matches = decoder.finish();
    reference.numbered_as_counted = decoder.numbered_as_counted;
    if (!decoded || streaminfo == nullptr || streaminfo->type != FLAC__METADATA_TYPE_STREAMINFO)
        return reference;
    const FLAC__StreamMetadata_StreamInfo &declared = streaminfo->data.stream_info;
    // The plug-in hands out the layout STREAMINFO declares, in 8 or 16 bits.
    // A stream whose frames are not numbered by the samples before them (cut
    // from its start, a short frame before the last) is decoded frame after
    // frame but sought, and so cut into segments, by those numbers. Segments
    // go back to one pass where the samples their seeks overlap disagree,
    // which they cannot tell where those agree (silence): no yardstick for
    // both.
    if (!decoder.numbered_as_counted || (decoder.bits_per_sample != 8 && decoder.bits_per_sample != 16) ||
        decoder.bits_per_sample != declared.bits_per_sample || decoder.channels != declared.channels)
        return reference;
    reference.applies = true;
    reference.sample_rate = declared.sample_rate;
    reference.frame_bytes = decoder.channels * (decoder.bits_per_sample / 8);
    return reference;
}

std::optional<TimeArgument> time_argument(std::optional<uint16_t> milliseconds)
{
    if (!milliseconds)
        return std::nullopt;
    TimeArgument argument;
    argument.text = std::to_string(*milliseconds) + "e-3";
    argument.time.mantissa = *milliseconds;
    argument.time.exponent = -3;
    return argument;
}

uint32_t little_endian_32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t little_endian_64(const uint8_t *bytes)
{
    return little_endian_32(bytes) | static_cast<uint64_t>(little_endian_32(bytes + 4)) << 32;
}

// The PCM of a WAV output (RIFF, or RF64 for a declared length past 4 GiB).
// A whole one is checked against the sizes its header gives: exact on a
// seekable output, and on a stream wherever the header knew them; one cut
// short by a failure holds what came before it.
std::vector<uint8_t> wav_payload(const std::vector<uint8_t> &wav, bool seekable, bool whole)
{
    constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    PROMISE(wav.size() >= 12);
    const bool rf64 = memcmp(wav.data(), "RF64", 4) == 0;
    PROMISE((rf64 || memcmp(wav.data(), "RIFF", 4) == 0) && memcmp(wav.data() + 8, "WAVE", 4) == 0);
    uint64_t riff_size = little_endian_32(wav.data() + 4);
    uint64_t rf64_data_size = 0;
    if (rf64) {
        // The sizes are in the ds64 chunk that comes first, 0xFFFFFFFF in the 32-bit fields.
        PROMISE(wav.size() >= 36 && memcmp(wav.data() + 12, "ds64", 4) == 0 && riff_size == kUnknown);
        riff_size = little_endian_64(wav.data() + 20);
        rf64_data_size = little_endian_64(wav.data() + 28);
    }
    if (whole)
        PROMISE(riff_size == kUnknown && !rf64 ? !seekable : riff_size == wav.size() - 8);
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint64_t size = little_endian_32(wav.data() + at + 4);
        if (memcmp(wav.data() + at, "data", 4) != 0) {
            PROMISE(size <= wav.size() - at - 8);
            at += 8 + size + (size & 1);
            continue;
        }
        if (rf64 && size == kUnknown)
            size = rf64_data_size;
        const size_t left = wav.size() - at - 8;
        const auto data = wav.begin() + static_cast<ptrdiff_t>(at + 8);
        if (!whole)
            return std::vector<uint8_t>(data, data + static_cast<ptrdiff_t>(std::min<uint64_t>(left, size)));
        if (size == kUnknown) {
            PROMISE(!seekable);
            return std::vector<uint8_t>(data, wav.end());
        }
        // The data, and its pad byte when its size is odd.
        PROMISE(left == size + (size & 1));
        return std::vector<uint8_t>(data, data + static_cast<ptrdiff_t>(size));
    }
    broken_promise(kBrokenPromise, "a WAV output without a data chunk", __LINE__);
}

// Where plghost's standard output goes: a stream in memory (a pipe, to the
// writers) or a seekable file.
class Results {
public:
    explicit Results(bool seekable) : seekable_(seekable)
    {
        if (seekable) {
            static InputFile file("fuzz_pipeline-output");
            file_ = &file;
            file.hold(nullptr, 0);
            stream_ = fdopen(dup(file.descriptor()), "wb");
        } else {
            stream_ = open_memstream(&memory_, &memory_size_);
        }
        if (stream_ == nullptr) {
            perror("fuzz_pipeline: standard output");
            abort();
        }
    }
    ~Results() { free(memory_); }

    FILE *stream() const { return stream_; }
    std::vector<uint8_t> written()
    {
        fclose(stream_);
        if (seekable_)
            return file_->contents();
        return std::vector<uint8_t>(memory_, memory_ + memory_size_);
    }

private:
    bool seekable_;
    InputFile *file_ = nullptr;
    FILE *stream_ = nullptr;
    char *memory_ = nullptr;
    size_t memory_size_ = 0;
};

bool same_failure(const FileFailure &a, const FileFailure &b)
{
    return a.kind == b.kind && a.status.kind == b.status.kind && a.position == b.position;
}

bool same_stretches(const FileFailure &a, const FileFailure &b)
{
    return std::equal(a.damaged.begin(), a.damaged.end(), b.damaged.begin(), b.damaged.end(),
                      [](const DamagedStretch &x, const DamagedStretch &y) {
                          return x.first == y.first && x.end == y.end && x.then == y.then;
                      });
}

// The stretches of a decode that went on past damage, in order and apart.
void check_stretches(const FileFailure &failure)
{
    PROMISE(!failure.damaged.empty());
    uint64_t after = failure.start;
    for (size_t i = 0; i < failure.damaged.size(); ++i) {
        const DamagedStretch &stretch = failure.damaged[i];
        const bool last = i + 1 == failure.damaged.size();
        PROMISE(stretch.first >= after && stretch.end > stretch.first);
        PROMISE(stretch.end <= failure.end || stretch.end == UINT64_MAX);
        PROMISE(last || stretch.then == DamagedStretch::Then::silenced);
        after = stretch.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_plugin_in_process();
    // As plghost runs without -v.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static InputFile input_file("fuzz_pipeline-input");
    const fuzz_pipeline::Input input = fuzz_pipeline::parse_input(data, size);
    const fuzz_pipeline::Options &options = input.options;
    input_file.hold(input.stream, input.stream_size);

    DecodeOptions decode;
    decode.files = {input_file.path()};
    decode.input_format = options.force_format ? "flac_decore" : "";
    decode.output = "-";
    decode.format = options.wav ? OutputFormat::wav : OutputFormat::raw;
    decode.start = time_argument(options.start_ms);
    decode.until = time_argument(options.until_ms);
    decode.jobs = options.threads;
    decode.check_md5 = options.check_md5;
    decode.progress = ProgressMode::off;
    decode.keep_going = options.keep_going;
    Results results(options.seekable_output);
    const PlannedDecode planned = plan_decode(decode, results.stream());
    // --until at or before --start (0 when not given) is the one refusal these options can meet.
    const bool until_after_start =
        !decode.until || !at_or_before(decode.until->time, decode.start ? decode.start->time : ExactTime());
    PROMISE(planned.exit_code == kExitSuccess ? planned.plans.size() == 1 : !until_after_start);
    if (planned.exit_code != kExitSuccess) {
        results.written();
        return 0;
    }
    const DecodePlan &plan = planned.plans[0];
    const FileOutcome outcome = run_file(plan, nullptr, results.stream());
    const std::vector<uint8_t> written = results.written();
    PROMISE(outcome.ok() || (outcome.input.has_value() != outcome.output.has_value()));
    if (outcome.input)
        PROMISE(outcome.input->kind != FileFailure::Kind::out_of_memory);
    const bool damaged = outcome.input && outcome.input->kind == FileFailure::Kind::damaged;
    PROMISE(options.keep_going || !damaged);
    if (damaged)
        check_stretches(*outcome.input);

    const std::vector<uint8_t> stream(input.stream, input.stream + input.stream_size);
    const Reference reference = reference_of(stream);
    if (reference.applies && !written.empty()) {
        const std::vector<uint8_t> pcm =
            options.wav ? wav_payload(written, options.seekable_output, outcome.ok()) : written;
        const uint64_t samples = reference.pcm.size() / reference.frame_bytes;
        const uint64_t first =
            decode.start ? std::min(time_to_sample(decode.start->time, reference.sample_rate), samples) : 0;
        const uint64_t last =
            decode.until ? std::min(time_to_sample(decode.until->time, reference.sample_rate), samples)
                         : samples;
        PROMISE(first <= last);
        std::vector<uint8_t> wanted(
            reference.pcm.begin() + static_cast<ptrdiff_t>(first * reference.frame_bytes),
            reference.pcm.begin() + static_cast<ptrdiff_t>(last * reference.frame_bytes));
        if (damaged) {
            // Silence where the decode went past damage libFLAC did not
            // find: the samples there are not the plug-in's to give.
            const uint8_t silence = outcome.input->info.bytes_per_sample == 1 ? 0x80 : 0;
            for (const DamagedStretch &stretch : outcome.input->damaged) {
                if (stretch.then != DamagedStretch::Then::silenced)
                    continue;
                const uint64_t from = std::min(stretch.first - first, last - first);
                const uint64_t to = std::min(stretch.end - first, last - first);
                std::fill(wanted.begin() + static_cast<ptrdiff_t>(from * reference.frame_bytes),
                          wanted.begin() + static_cast<ptrdiff_t>(to * reference.frame_bytes), silence);
            }
        }
        // On success all of it; on failure nothing but the PCM before the
        // failure; past damage, what the stream declares may exceed it.
        if (outcome.ok())
            PROMISE(pcm.size() == wanted.size());
        else if (!damaged)
            PROMISE(pcm.size() <= wanted.size());
        PROMISE(std::equal(pcm.begin(),
                           pcm.begin() + static_cast<ptrdiff_t>(std::min(pcm.size(), wanted.size())),
                           wanted.begin()));
    }
    const bool checked = options.check_md5 && !decode.start && !decode.until;
    if (reference.applies && checked && !outcome.output) {
        if (outcome.ok())
            PROMISE(reference.md5_matches);
        else if (outcome.input->kind == FileFailure::Kind::md5_mismatch)
            PROMISE(!reference.md5_matches);
    }

    if (options.also_test && !decode.start && !decode.until) {
        TestOptions test;
        test.files = {input_file.path()};
        test.input_format = decode.input_format;
        test.jobs = 1;
        test.keep_going = options.keep_going;
        const PlannedDecode tested = plan_test(test);
        PROMISE(tested.plans.size() == 1);
        const FileOutcome verdict = run_file(tested.plans[0], nullptr, stdout);
        // test writes nothing: only its input can fail.
        PROMISE(!verdict.output && verdict.ok() != verdict.input.has_value());
        // test reads the signature before it decodes, decode only checks one it has.
        const bool signature_read =
            !verdict.input || verdict.input->kind != FileFailure::Kind::signature_unreadable;
        if (!outcome.output && options.check_md5 && signature_read && reference.numbered_as_counted) {
            PROMISE(outcome.ok() == verdict.ok());
            if (outcome.input && verdict.input) {
                PROMISE(same_failure(*outcome.input, *verdict.input));
                PROMISE(same_stretches(*outcome.input, *verdict.input));
            }
        }
    }
    return 0;
}
