// Runs a script from the input (protocol read sizes and size answers, seeks
// by sample, reads between them; see session_script.h) through the host
// session over the memory protocol, the plug-in and its codec, and checks
// what the session promises on every answer: a seek's target is the first
// sample the next read delivers, reads continue where the last one ended,
// blocks hold whole samples, the end is reported as the end, and a failure
// is sticky; over a stream libFLAC decodes cleanly, every block is libFLAC's
// PCM at the block's position. A broken promise aborts, so libFuzzer keeps
// the input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"
#include "in_process_plugin.h"
#include "memory_protocol.h"
#include "mul_div.h"
#include "promise.h"
#include "reference_decoder.h"
#include "session_script.h"

namespace {

using host_session::ErrorKind;
using host_session::Session;
using host_session::Status;

// Bounds the work per input: a hostile stream may hold very many tiny frames.
constexpr int kMaxReads = 4000;
// libFLAC decodes streams up to this size as the yardstick of the PCM; a
// decode of every larger input would cost several times the session's run.
constexpr size_t kReferenceLimit = 64 * 1024;
// A fraction-of-length seek in a stream of unknown length spans this many seconds.
constexpr uint64_t kUnknownLengthSeconds = 60;

constexpr char kBrokenPromise[] = "fuzz_session: the session";

std::shared_ptr<test_fixtures::MemoryFile> memory_file(const fuzz_session::Input &input)
{
    using fuzz_session::SizeAnswer;
    auto file = std::make_shared<test_fixtures::MemoryFile>();
    file->data.assign(input.stream, input.stream + input.stream_size);
    file->max_read = input.script.max_read;
    file->streamed = input.script.streamed;
    const int64_t size = static_cast<int64_t>(input.stream_size);
    switch (input.script.size_answer) {
    case SizeAnswer::truth: break;
    case SizeAnswer::smaller:
        file->fake_size = true;
        file->size_answer = size * input.script.size_byte / 256;
        break;
    case SizeAnswer::unknown:
        file->fake_size = true;
        file->size_answer = -1;
        break;
    case SizeAnswer::larger:
        file->fake_size = true;
        file->size_answer = size + 1 + input.script.size_byte * 65536LL;
        break;
    }
    return file;
}

// The session under a script, with what its answers so far let one expect.
class CheckedSession {
public:
    CheckedSession(Session &session, const std::vector<uint8_t> &stream) : session_(session)
    {
        if (stream.size() > kReferenceLimit)
            return;
        const host_session::StreamInfo &info = session.info();
        test_fixtures::ReferenceDecode decoded = test_fixtures::reference_decode(stream);
        // The plug-in hands out 8- and 16-bit streams only. A stream whose
        // frames are not numbered by the samples before them (cut from its
        // start, a short frame before the last) is decoded frame after frame
        // but sought by those numbers: no yardstick for both.
        if (decoded.ok && decoded.numbered_as_counted &&
            (decoded.bits_per_sample == 8 || decoded.bits_per_sample == 16) &&
            static_cast<int>(decoded.channels) == info.channels &&
            static_cast<int>(decoded.bits_per_sample) == info.bits_per_sample)
            reference_ = std::move(decoded.pcm);
    }

    void read(uint32_t count)
    {
        for (uint32_t i = 0; (count == fuzz_session::kDrain || i < count) && reads_left_ > 0;
             ++i, --reads_left_) {
            host_session::PcmBlock block;
            if (!delivered(session_.read(block), block))
                return;
        }
    }

    void seek(const fuzz_session::Step &step)
    {
        const host_session::StreamInfo &info = session_.info();
        uint64_t target = step.value;
        if (step.fraction_of_length) {
            const uint64_t length = info.total_known
                                        ? info.total_samples
                                        : static_cast<uint64_t>(info.sample_rate) * kUnknownLengthSeconds;
            // value / 2^24 of the length; past 64 bits, the farthest target.
            if (!portable::mul_div_u64(length, step.value, uint64_t(1) << 24, portable::Rounding::down,
                                       &target))
                target = UINT64_MAX;
        }
        const Status status = session_.seek(target);
        check_status(status);
        // A refused seek (past the end, behind an input that cannot go back)
        // leaves the position as it was.
        if (status.ok())
            next_sample_ = target;
    }

private:
    void check_status(const Status &status) const
    {
        // Every failure names the call that answered it.
        PROMISE(status.ok() == (status.call == host_session::Call::none));
        if (read_failure_ != ErrorKind::none)
            PROMISE(status.kind == read_failure_);
    }

    // Checks a read's answer; true when it delivered samples.
    bool delivered(const Status &status, const host_session::PcmBlock &block)
    {
        check_status(status);
        if (!status.ok()) {
            read_failure_ = status.kind;
            return false;
        }
        if (block.samples == 0) {
            PROMISE(block.bytes.empty());
            PROMISE(session_.at_end());
            return false;
        }
        const host_session::StreamInfo &info = session_.info();
        const uint64_t sample_bytes = static_cast<uint64_t>(info.channels > 0 ? info.channels : 1) *
                                      static_cast<uint64_t>(info.bytes_per_sample);
        PROMISE(block.bytes.size() == block.samples * sample_bytes);
        PROMISE(block.first_sample == next_sample_);
        PROMISE(session_.position() == block.first_sample + block.samples);
        if (!reference_.empty()) {
            const uint64_t at = block.first_sample * sample_bytes;
            PROMISE(at + block.bytes.size() <= reference_.size());
            PROMISE(std::equal(block.bytes.begin(), block.bytes.end(),
                               reference_.begin() + static_cast<ptrdiff_t>(at)));
        }
        next_sample_ = session_.position();
        return true;
    }

    Session &session_;
    std::vector<uint8_t> reference_;            // libFLAC's PCM of a clean stream; empty: no such stream
    uint64_t next_sample_ = 0;                  // the first sample the next read must deliver
    ErrorKind read_failure_ = ErrorKind::none;  // a failed read is answered again by every later call
    int reads_left_ = kMaxReads;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_plugin_in_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz_session::Input input = fuzz_session::parse_input(data, size);
    const std::shared_ptr<test_fixtures::MemoryFile> file = memory_file(input);
    const std::string name = test_fixtures::register_memory_file(file);
    {
        Session session;
        session.open(host_session::RuntimeUrl{name}, input.script.force_format ? "flac_decore" : "");
        if (session.is_open()) {
            CheckedSession checked(session, file->data);
            for (const fuzz_session::Step &step : input.script.steps) {
                if (step.kind == fuzz_session::Step::seek)
                    checked.seek(step);
                else
                    checked.read(step.value);
            }
        }
    }
    test_fixtures::unregister_memory_file(name);
    return 0;
}
