// plghost decode: every packet of the first stream through its codec, into a
// WAV or raw PCM file.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "commands.h"
#include "input_file.h"
#include "wav_writer.h"

namespace {

// The file the PCM goes to. A named file that was not completed is removed,
// so a failed decode never leaves output that looks whole.
class PcmOutput {
public:
    ~PcmOutput()
    {
        if (!owned_)
            return;
        fclose(file_);
        if (!complete_)
            remove(path_.c_str());
    }

    // "-" writes to `results` (the tool's standard output).
    bool open(const std::string &path, FILE *results)
    {
        path_ = path;
        if (path == "-") {
            file_ = results;
            path_ = "standard output";
            return true;
        }
        file_ = fopen(path.c_str(), "wb");
        owned_ = file_ != nullptr;
        return owned_;
    }

    // Closes a named file; false when its last bytes could not be written.
    bool complete()
    {
        if (!owned_)
            return fflush(file_) == 0;
        owned_ = false;
        complete_ = fclose(file_) == 0;
        if (!complete_)
            remove(path_.c_str());
        return complete_;
    }

    FILE *file() const { return file_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    FILE *file_ = nullptr;
    bool owned_ = false;
    bool complete_ = false;
};

std::string default_output_path(const std::string &input, const std::string &extension)
{
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (name.empty())
        name = "output";
    return name + "." + extension;
}

int write_error(const PcmOutput &output)
{
    fprintf(stderr, "plghost: %s: cannot write: %s\n", output.path().c_str(), strerror(errno));
    return kExitFileError;
}

int seek_to(InputFile &input, double seconds)
{
    const AVRational time_base = input.stream()->time_base;
    if (time_base.num <= 0 || time_base.den <= 0)
        return input.fail("cannot seek: the stream has no time base");
    const double timestamp = round(seconds * time_base.den / time_base.num);
    if (!(fabs(timestamp) < 9.2e18))
        return input.fail("cannot seek: start time out of range");
    if (av_seek_frame(input.context(), 0, static_cast<int64_t>(timestamp), 0) < 0)
        return input.fail("cannot seek to " + std::to_string(seconds) + " s");
    return kExitSuccess;
}

// Sends the packet through the codec and writes what comes out.
class PacketDecoder {
public:
    PacketDecoder(InputFile &input, PcmOutput &output, WavWriter *wav)
        : input_(input), output_(output), wav_(wav)
    {
    }

    int decode(const AVPacket &packet)
    {
        // The buffer every host of this generation hands the codec: the codec
        // fills at most this much and says how much of the packet it used.
        const int capacity = AVCODEC_MAX_AUDIO_FRAME_SIZE;
        samples_.resize(static_cast<size_t>(capacity) / sizeof(int16_t));
        uint8_t *data = packet.data;
        int left = packet.size;
        do {
            int frame_size = capacity;
            const int used = avcodec_decode_audio2(input_.codec_context(), samples_.data(),
                                                  &frame_size, data, left);
            if (used < 0)
                return input_.fail("decoding failed (error " + std::to_string(used) + ")");
            if (frame_size > 0 && !write(reinterpret_cast<const uint8_t *>(samples_.data()),
                                         static_cast<size_t>(frame_size)))
                return write_error(output_);
            if (used == 0)
                break;  // the codec takes nothing more of this packet
            data += used;
            left -= used;
        } while (left > 0);
        return kExitSuccess;
    }

    uint64_t bytes_written() const { return bytes_written_; }

private:
    bool write(const uint8_t *bytes, size_t size)
    {
        bytes_written_ += size;
        if (wav_)
            return wav_->write_samples(bytes, size);
        return fwrite(bytes, 1, size, output_.file()) == size;
    }

    InputFile &input_;
    PcmOutput &output_;
    WavWriter *wav_;
    std::vector<int16_t> samples_;
    uint64_t bytes_written_ = 0;
};

// Reads end at the first failed packet read, and the input format fails a read
// both at the end and on a decoding error; only the stream's declared length
// tells the two apart. True when the output falls short of it by a sample or
// more (durations are truncated to whole microseconds).
bool ended_early(const InputFile &input, uint64_t bytes, int bits)
{
    const AVCodecContext *codec = input.codec_context();
    const int64_t duration_us = input.context()->duration;
    if (duration_us <= 0 || codec->sample_rate <= 0 || codec->channels <= 0)
        return false;
    const uint64_t samples = bytes / (static_cast<uint64_t>(codec->channels) * (bits / 8));
    const double decoded_us = static_cast<double>(samples) * 1e6 / codec->sample_rate;
    return decoded_us + 0.5 < static_cast<double>(duration_us);
}

}  // namespace

int run_decode(const DecodeOptions &options, FILE *results)
{
    InputFile input;
    int status = input.open(options.file, options.input_format);
    if (status != kExitSuccess)
        return status;
    status = input.open_codec();
    if (status != kExitSuccess)
        return status;
    const int bits = input.bits_per_sample();
    if (bits != 8 && bits != 16)
        return input.fail("cannot decode a sample depth of " + std::to_string(bits) +
                          " bits (8 or 16 only)");
    if (options.seek) {
        status = seek_to(input, options.start_seconds);
        if (status != kExitSuccess)
            return status;
    }

    PcmOutput output;
    const bool wav = options.output_format == "wav";
    const std::string path = options.output.empty()
                                 ? default_output_path(options.file, options.output_format)
                                 : options.output;
    if (!output.open(path, results)) {
        fprintf(stderr, "plghost: %s: cannot create: %s\n", path.c_str(), strerror(errno));
        return kExitFileError;
    }
    const AVCodecContext *codec = input.codec_context();
    std::unique_ptr<WavWriter> wav_writer;
    if (wav) {
        wav_writer = std::make_unique<WavWriter>(output.file(), codec->channels, codec->sample_rate, bits);
        if (!wav_writer->write_header())
            return write_error(output);
    }

    PacketDecoder decoder(input, output, wav_writer.get());
    long packets = 0;
    for (;;) {
        AVPacket packet;
        av_init_packet(&packet);
        packet.data = nullptr;
        packet.size = 0;
        if (av_read_frame(input.context(), &packet) < 0)
            break;
        ++packets;
        status = decoder.decode(packet);
        av_free_packet(&packet);
        if (status != kExitSuccess)
            return status;
    }
    if (packets == 0)
        return input.fail("no audio decoded");
    if (!options.seek && ended_early(input, decoder.bytes_written(), bits))
        return input.fail("decoding stopped before the end of the stream");
    if (wav_writer && !wav_writer->finish())
        return write_error(output);
    if (!output.complete())
        return write_error(output);
    return kExitSuccess;
}
