// Runs a script from the input over the runtime's own inputs, with the rest
// of the input as the bytes they hold:
//   byte 0       the script's length L (bytes 1..L; cut to what the input holds)
//   byte 1       bits 0-1 the way in: 0 the "file" protocol and 1 the "pipe"
//                protocol (standard input), each through a ByteIOContext; 2
//                two sessions over one SharedInput; 3 a session's format
//                context, seeked by the runtime (av_seek_frame: by byte, by
//                the format, by reading from the start). Bit 2: way 3 over
//                the pipe. Bit 3: the format named instead of probed.
//   bytes 2..L   steps of 3 bytes: an operation and a 16-bit argument
// and checks what the runtime and the session promise: every byte read is
// the input's byte at the position url_ftell gave, a seek that succeeds goes
// where it was asked, the sizes are the file's (none for a pipe), the size
// requests leave the position alone; the sessions over one descriptor read
// at positions of their own, each delivering libFLAC's PCM where it says it
// is. A broken promise aborts, so libFuzzer keeps the input.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_api.h"
#include "host_session.h"
#include "in_process_plugin.h"
#include "input_file.h"
#include "promise.h"
#include "reference_decoder.h"
#include "shared_input.h"

namespace {

using host_session::ErrorKind;
using host_session::Session;
using host_session::Status;

// libFLAC decodes inputs up to this size as the yardstick of the PCM.
constexpr size_t kReferenceLimit = 64 * 1024;
// Bounds the work per input: a hostile stream may hold very many tiny frames.
constexpr int kMaxReads = 2000;
constexpr size_t kStepBytes = 3;

constexpr char kBrokenPromise[] = "fuzz_protocols: the runtime";

enum class Way : uint8_t { file, pipe, shared, format_context };

struct Step {
    uint8_t op = 0;
    uint16_t argument = 0;
};

struct Script {
    Way way = Way::file;
    bool over_pipe = false;
    bool force_format = false;
    std::vector<Step> steps;
    const uint8_t *data = nullptr;
    size_t size = 0;
};

Script parse(const uint8_t *data, size_t size)
{
    Script script;
    if (size == 0)
        return script;
    const size_t length = std::min<size_t>(data[0], size - 1);
    const uint8_t *bytes = data + 1;
    const uint8_t mode = length > 0 ? bytes[0] : 0;
    script.way = static_cast<Way>(mode & 3);
    script.over_pipe = mode & 4;
    script.force_format = mode & 8;
    for (size_t at = 1; at + kStepBytes <= length; at += kStepBytes)
        script.steps.push_back({bytes[at], static_cast<uint16_t>(bytes[at + 1] << 8 | bytes[at + 2])});
    script.data = data + 1 + length;
    script.size = size - 1 - length;
    return script;
}

// Standard input made a pipe that holds `data` and whose writer has left.
// The part beyond what the pipe holds is dropped: the size that fits.
size_t feed_standard_input(const uint8_t *data, size_t size)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        perror("fuzz_protocols: pipe");
        abort();
    }
    const int capacity = fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    size = std::min(size, static_cast<size_t>(capacity > 0 ? capacity : 65536));
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = write(ends[1], data + done, size - done);
        if (wrote <= 0) {
            size = done;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    close(ends[1]);
    if (dup2(ends[0], 0) < 0) {
        perror("fuzz_protocols: dup2");
        abort();
    }
    close(ends[0]);
    return size;
}

// Way 0 and 1: the byte context over the file or the pipe, held to the
// bytes it reads.
void run_byte_context(const Script &script, const std::string &url, const uint8_t *data, int64_t size,
                      bool streamed)
{
    ByteIOContext context;
    memset(&context, 0, sizeof context);
    PROMISE(url_fopen(&context, url.c_str(), URL_RDONLY) == 0);
    PROMISE(url_is_streamed(&context) == (streamed ? 1 : 0));
    std::vector<uint8_t> buffer;
    for (const Step &step : script.steps) {
        const int64_t here = url_ftell(&context);
        PROMISE(here >= 0);
        const int64_t left = std::max<int64_t>(0, size - here);
        const uint16_t argument = step.argument;
        switch (step.op & 0x0f) {
        case 0: {  // a read of up to 64 KiB
            buffer.assign(argument, 0);
            const int got = get_buffer(&context, buffer.data(), argument);
            PROMISE(got == std::min<int64_t>(argument, left));
            PROMISE(std::equal(buffer.begin(), buffer.begin() + got, data + here));
            PROMISE(url_ftell(&context) == here + got);
            if (got < argument)
                PROMISE(url_feof(&context));
            break;
        }
        case 1:  // to a position, maybe past the end
        case 2: {
            const int64_t target =
                (step.op & 0x0f) == 1 ? argument : size - 1 - static_cast<int16_t>(argument);
            const int64_t answer = url_fseek(&context, target, SEEK_SET);
            if (answer >= 0) {
                PROMISE(answer == target);
                PROMISE(url_ftell(&context) == target);
                PROMISE(!url_feof(&context));
            } else {
                PROMISE(streamed || target < 0);
            }
            break;
        }
        case 3: {  // from here, either way
            const int64_t offset = static_cast<int16_t>(argument);
            const int64_t answer = url_fseek(&context, offset, SEEK_CUR);
            if (answer >= 0) {
                PROMISE(answer == here + offset);
                PROMISE(url_ftell(&context) == here + offset);
            } else {
                PROMISE(streamed || here + offset < 0);
            }
            break;
        }
        case 4: {  // the sizes, which leave the position as it was
            const int64_t buffered = url_fsize(&context);
            const int64_t unbuffered = url_filesize(url_fileno(&context));
            if (streamed) {
                PROMISE(buffered < 0 && unbuffered < 0);
            } else {
                // An empty file has no last byte to measure by.
                PROMISE(size > 0 ? buffered == size : buffered < 0);
                PROMISE(unbuffered == (size > 0 ? size : -1));
            }
            PROMISE(url_ftell(&context) == here);
            break;
        }
        case 5: {  // byte by byte
            for (int i = 0; i <= (argument & 0xff); ++i) {
                const int64_t at = url_ftell(&context);
                const int byte = (step.op & 0x10) ? url_fgetc(&context) : get_byte(&context);
                if (at < size) {
                    PROMISE(byte == data[at]);
                    PROMISE(url_ftell(&context) == at + 1);
                } else {
                    PROMISE(byte == ((step.op & 0x10) ? URL_EOF : 0));
                    PROMISE(url_feof(&context));
                }
            }
            break;
        }
        case 6:  // another buffer, of 1 to 65,536 bytes: the bytes buffered are dropped
            PROMISE(url_setbufsize(&context, argument + 1) == 0);
            PROMISE(url_ftell(&context) >= here);
            break;
        case 7:  // whence other than SEEK_SET and SEEK_CUR
            PROMISE(url_fseek(&context, argument, (step.op & 0x10) ? SEEK_END : AVSEEK_SIZE) ==
                    AVERROR(EINVAL));
            PROMISE(url_ftell(&context) == here);
            break;
        default: break;
        }
    }
    url_fclose(&context);
}

// A session under a script, with what its answers so far let one expect.
class CheckedSession {
public:
    CheckedSession(const host_session::SharedInput &input, const std::string &format,
                   const test_fixtures::ReferenceDecode &reference)
        : input_(input), format_(format), reference_(reference)
    {
        open();
    }

    void open()
    {
        next_sample_ = 0;
        failure_ = ErrorKind::none;
        session_.open(input_, format_);
        if (session_.is_open()) {
            const host_session::StreamInfo &info = session_.info();
            sample_bytes_ = static_cast<uint64_t>(std::max(info.channels, 1)) * info.bytes_per_sample;
            // The plug-in hands out 8- and 16-bit streams only, in the layout
            // it declared; a stream whose frames are not numbered by the
            // samples before them is decoded frame after frame but sought by
            // those numbers.
            compared_ = reference_.ok && reference_.numbered_as_counted &&
                        (reference_.bits_per_sample == 8 || reference_.bits_per_sample == 16) &&
                        static_cast<int>(reference_.channels) == info.channels &&
                        static_cast<int>(reference_.bits_per_sample) == info.bits_per_sample;
        }
    }

    void step(const Step &step, int &reads_left)
    {
        if (!session_.is_open())
            return;
        const host_session::StreamInfo &info = session_.info();
        switch ((step.op >> 1) & 3) {
        case 0:
            for (int i = 0; i <= (step.argument & 15) && reads_left > 0; ++i, --reads_left)
                if (!read())
                    break;
            break;
        case 1: {
            const uint64_t length = info.total_known ? info.total_samples : 0;
            seek(length * step.argument / 65536);
            break;
        }
        case 2: seek(static_cast<uint64_t>(step.argument) * 16); break;
        default: open(); break;
        }
    }

private:
    void check(const Status &status) const
    {
        PROMISE(status.ok() == (status.call == host_session::Call::none));
        if (failure_ != ErrorKind::none)
            PROMISE(status.kind == failure_);
    }

    void seek(uint64_t target)
    {
        const Status status = session_.seek(target);
        check(status);
        if (status.ok())
            next_sample_ = target;
    }

    bool read()
    {
        host_session::PcmBlock block;
        const Status status = session_.read(block);
        check(status);
        if (!status.ok()) {
            failure_ = status.kind;
            return false;
        }
        if (block.samples == 0) {
            PROMISE(block.bytes.empty() && session_.at_end());
            return false;
        }
        PROMISE(block.bytes.size() == block.samples * sample_bytes_);
        PROMISE(block.first_sample == next_sample_);
        if (compared_) {
            const uint64_t at = block.first_sample * sample_bytes_;
            PROMISE(at + block.bytes.size() <= reference_.pcm.size());
            PROMISE(std::equal(block.bytes.begin(), block.bytes.end(),
                               reference_.pcm.begin() + static_cast<ptrdiff_t>(at)));
        }
        next_sample_ = session_.position();
        return true;
    }

    const host_session::SharedInput &input_;
    std::string format_;
    const test_fixtures::ReferenceDecode &reference_;
    bool compared_ = false;
    Session session_;
    uint64_t sample_bytes_ = 1;
    uint64_t next_sample_ = 0;
    ErrorKind failure_ = ErrorKind::none;
};

// Way 2: two sessions over one descriptor, stepped in turn.
void run_shared(const Script &script, const InputFile &file)
{
    host_session::SharedInput input;
    const Status opened = input.open(file.path());
    PROMISE(opened.ok());
    PROMISE(input.is_open() && input.path() == file.path());
    test_fixtures::ReferenceDecode reference;
    if (script.size <= kReferenceLimit)
        reference =
            test_fixtures::reference_decode(std::vector<uint8_t>(script.data, script.data + script.size));
    const std::string format = script.force_format ? "flac_decore" : "";
    std::array<std::unique_ptr<CheckedSession>, 2> sessions;
    for (auto &session : sessions)
        session = std::make_unique<CheckedSession>(input, format, reference);
    int reads_left = kMaxReads;
    for (const Step &step : script.steps)
        sessions[step.op & 1]->step(step, reads_left);
}

// Way 3: the runtime's seeks under a session's format context.
void run_format_context(const Script &script, const InputFile &file)
{
    Session session;
    session.open(script.over_pipe ? "-" : file.path(), script.force_format ? "flac_decore" : "");
    AVFormatContext *context = session.format_context();
    if (!context)
        return;
    const int64_t size = script.over_pipe ? -1 : static_cast<int64_t>(script.size);
    int reads_left = kMaxReads;
    for (const Step &step : script.steps) {
        switch (step.op & 3) {
        case 0: {
            // -1 (the default stream, in AV_TIME_BASE), 0, or one past the streams.
            const int stream = static_cast<int>((step.op >> 2) & 3) - 1;
            int flags = 0;
            if (step.op & 0x10)
                flags |= AVSEEK_FLAG_BACKWARD;
            if (step.op & 0x20)
                flags |= AVSEEK_FLAG_ANY;
            const int64_t target = static_cast<int64_t>(step.argument) << ((step.op >> 6) * 4);
            av_seek_frame(context, stream, target, flags);
            break;
        }
        case 1: {  // by byte: clamped into the data
            const int answer = av_seek_frame(context, -1, step.argument, AVSEEK_FLAG_BYTE);
            PROMISE(answer == 0);
            if (size > 0 && context->data_offset < size) {
                const int64_t expected =
                    std::max<int64_t>(context->data_offset, std::min<int64_t>(step.argument, size - 1));
                PROMISE(url_ftell(&context->pb) == expected);
            }
            break;
        }
        case 2:
            for (int i = 0; i <= (step.argument & 15) && reads_left > 0; ++i, --reads_left) {
                AVPacket packet;
                if (av_read_frame(context, &packet) < 0)
                    break;
                PROMISE(packet.size >= 0 && (packet.size == 0 || packet.data != nullptr));
                PROMISE(packet.stream_index >= 0 &&
                        static_cast<unsigned>(packet.stream_index) < context->nb_streams);
                av_free_packet(&packet);
            }
            break;
        default: {
            const int64_t here = url_ftell(&context->pb);
            const int64_t measured = url_fsize(&context->pb);
            PROMISE(size < 0 ? measured < 0 : measured == size);
            PROMISE(url_ftell(&context->pb) == here);
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // As the loader does before it calls a plug-in: the protocols and the codecs.
    av_register_all();
    open_plugin_in_process();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static InputFile file("fuzz_protocols-input");
    Script script = parse(data, size);
    switch (script.way) {
    case Way::file:
        file.hold(script.data, script.size);
        run_byte_context(script, "file:" + file.path(), script.data, static_cast<int64_t>(script.size),
                         false);
        break;
    case Way::pipe:
        script.size = feed_standard_input(script.data, script.size);
        run_byte_context(script, "pipe:", script.data, static_cast<int64_t>(script.size), true);
        break;
    case Way::shared:
        file.hold(script.data, script.size);
        run_shared(script, file);
        break;
    case Way::format_context:
        file.hold(script.data, script.size);
        if (script.over_pipe)
            script.size = feed_standard_input(script.data, script.size);
        run_format_context(script, file);
        break;
    }
    return 0;
}
