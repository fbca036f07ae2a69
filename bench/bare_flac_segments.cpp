// The floor a segmented decode is measured against: FILE cut into the
// segments plghost plans for THREADS threads, handed out in order to that
// many threads, each with a libFLAC++ decoder of its own that seeks to its
// segment's first sample and decodes to the segment's end, each frame
// interleaved into a reused buffer. Nothing is held and nothing written, so
// what is left is libFLAC's own cost on that many threads of this machine.
//
//   bare_flac_segments THREADS FILE [--check]
//
// --check prints a sum of the PCM weighted by position, the same for any
// THREADS when every segment decoded the right samples.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <FLAC++/decoder.h>

#include "file_plan.h"
#include "interleave.h"

namespace {

class SegmentDecoder : public FLAC::Decoder::File {
public:
    explicit SegmentDecoder(bool check) : check_(check) {}

    uint64_t samples() const { return samples_; }
    uint64_t sum() const { return sum_; }

    // Decodes [first, end) of the stream; false when libFLAC fails.
    bool decode(uint64_t first, uint64_t end)
    {
        first_ = first;
        end_ = end;
        reached_ = false;
        // libFLAC's seek delivers the frame that holds `first`, from `first`.
        if (first > 0 && !seek_absolute(first))
            return false;
        while (!reached_ && !failed_) {
            if (get_state() == FLAC__STREAM_DECODER_END_OF_STREAM)
                return true;
            if (!process_single())
                return false;
        }
        return !failed_;
    }

protected:
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[]) override
    {
        if (!interleave(frame, buffer, pcm_)) {
            failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const uint64_t frame_first = frame->header.number.sample_number;
        const uint64_t frame_end = frame_first + frame->header.blocksize;
        const uint64_t from = frame_first > first_ ? frame_first : first_;
        const uint64_t to = frame_end < end_ ? frame_end : end_;
        if (to > from) {
            samples_ += to - from;
            if (check_)
                add_to_sum(frame_first, frame->header.blocksize, from, to);
        }
        reached_ = frame_end >= end_;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void error_callback(FLAC__StreamDecoderErrorStatus status) override
    {
        fprintf(stderr, "bare_flac_segments: %s\n", FLAC__StreamDecoderErrorStatusString[status]);
        failed_ = true;
    }

private:
    // Each byte of [from, to) weighted by its place in the whole PCM.
    void add_to_sum(uint64_t frame_first, uint64_t blocksize, uint64_t from, uint64_t to)
    {
        const uint64_t frame_bytes = pcm_.size() / blocksize;
        for (uint64_t byte = (from - frame_first) * frame_bytes; byte < (to - frame_first) * frame_bytes;
             ++byte)
            sum_ += (frame_first * frame_bytes + byte + 1) * pcm_[byte];
    }

    bool check_;
    std::vector<uint8_t> pcm_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    bool reached_ = false;
    bool failed_ = false;
    uint64_t samples_ = 0;
    uint64_t sum_ = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 4 && strcmp(argv[3], "--check") == 0;
    const int threads = argc >= 3 ? atoi(argv[1]) : 0;
    if (threads < 1 || (argc != 3 && !check)) {
        fprintf(stderr, "usage: %s THREADS FILE [--check]\n", argv[0]);
        return 2;
    }
    const char *path = argv[2];
    uint64_t total = 0;
    int channels = 0;
    int bytes_per_sample = 0;
    {
        SegmentDecoder probe(false);
        if (probe.init(path) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !probe.process_until_end_of_metadata() || probe.get_total_samples() == 0) {
            fprintf(stderr, "bare_flac_segments: %s: cannot read, or its length is not declared\n", path);
            return 1;
        }
        total = probe.get_total_samples();
        channels = static_cast<int>(probe.get_channels());
        bytes_per_sample = static_cast<int>((probe.get_bits_per_sample() + 7) / 8);
    }
    std::vector<uint64_t> starts =
        segment_starts(0, total, threads, in_order_segment_samples(channels, bytes_per_sample));
    starts.push_back(total);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            SegmentDecoder decoder(check);
            decoder.set_md5_checking(false);
            if (decoder.init(path) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
                !decoder.process_until_end_of_metadata()) {
                failed = true;
                return;
            }
            for (size_t segment; !failed && (segment = next++) + 1 < starts.size();)
                if (!decoder.decode(starts[segment], starts[segment + 1]))
                    failed = true;
            samples += decoder.samples();
            sum += decoder.sum();
        });
    for (std::thread &thread : pool)
        thread.join();
    if (failed || samples != total) {
        fprintf(stderr, "bare_flac_segments: %s: decoded %llu of %llu samples\n", path,
                static_cast<unsigned long long>(samples.load()), static_cast<unsigned long long>(total));
        return 1;
    }
    if (check)
        printf("%llu\n", static_cast<unsigned long long>(sum.load()));
    return 0;
}
