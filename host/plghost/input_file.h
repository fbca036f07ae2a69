// A media file opened through the runtime's input formats, with the decoder of
// its first stream. Closing is tied to the object's life, so every path out of
// a command releases the codec and the file.
#ifndef HOST_PLGHOST_INPUT_FILE_H
#define HOST_PLGHOST_INPUT_FILE_H

#include <string>

#include "ffmpeg_api.h"

class InputFile {
public:
    InputFile() = default;
    ~InputFile();

    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Opens `path` by probing, or with the registered format `format_name`
    // when it is not empty, and finds the decoder of the first stream. An
    // exit code: 0, 2 for an unknown format name, 1 when the file cannot be
    // opened or has no stream; each failure prints one line on stderr.
    int open(const std::string &path, const std::string &format_name);
    // Opens the first stream's decoder; 0, or 1 with a line on stderr.
    int open_codec();

    AVFormatContext *context() const { return context_; }
    AVStream *stream() const { return context_->streams[0]; }
    AVCodecContext *codec_context() const { return stream()->codec; }
    // Null when no registered codec decodes the stream's id.
    AVCodec *decoder() const { return decoder_; }
    // The decoder's name, or the stream's own codec_name when there is none.
    std::string codec_name() const;
    // What the format declares through its bit rate: bit_rate / (rate × channels).
    int bits_per_sample() const;

    // Prints "plghost: FILE: REASON" on stderr and answers kExitFileError.
    int fail(const std::string &reason) const;

private:
    std::string path_;
    AVFormatContext *context_ = nullptr;
    AVCodec *decoder_ = nullptr;
    bool codec_open_ = false;
};

#endif
