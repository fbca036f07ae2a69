/*
 * Opens one media file through the runtime and finds the decoder of its first stream, turning each
 * failure into one stderr line and an exit code. open comes first: it fills context_ and decoder_,
 * which the other methods read. open_codec then sets codec_open_, and the destructor undoes
 * whichever of these stages was reached.
 */
#include "input_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "json_text.h"

namespace {

std::string describe_open_error(int error)
{
    // Errors arrive as negated errno values, so the sign is turned before matching: -ENOENT lands
    // on ENOENT.
    switch (-error) {
    case EILSEQ:  // AVERROR_NOFMT
        return "no input format recognises it";
    case ENOENT:
    case EACCES:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EIO:
    case ENOMEM:
        return strerror(-error);
    default:
        return "cannot read its header (error " + std::to_string(error) + ")";
    }
}

}  // namespace

InputFile::~InputFile()
{
    // The codec goes first, because codec_context() reaches it through context_, which the next
    // step closes.
    if (codec_open_)
        avcodec_close(codec_context());
    if (context_)
        av_close_input_file(context_);
}

int InputFile::fail(const std::string &reason) const
{
    fprintf(stderr, "plghost: %s: %s\n", path_.c_str(), reason.c_str());
    return kExitFileError;
}

int InputFile::open(const std::string &path, const std::string &format_name)
{
    path_ = path;
    AVInputFormat *format = nullptr;
    if (!format_name.empty()) {
        format = av_find_input_format(format_name.c_str());
        if (!format) {
            fprintf(stderr, "plghost: unknown input format '%s' (plghost formats lists them)\n",
                    format_name.c_str());
            return kExitUsage;
        }
    }
    const int result = av_open_input_file(&context_, path.c_str(), format, 0, nullptr);
    if (result < 0) {
        // Cleared so that the destructor does not try to close a file that failed to open.
        context_ = nullptr;
        return fail("cannot open: " + describe_open_error(result));
    }
    if (context_->nb_streams == 0 || !context_->streams[0] || !context_->streams[0]->codec)
        return fail("no stream");
    // A null decoder is no failure yet, so the stream can still be described; open_codec refuses
    // it.
    decoder_ = avcodec_find_decoder(codec_id_argument(codec_id_of(&codec_context()->codec_id)));
    return kExitSuccess;
}

int InputFile::open_codec()
{
    if (!decoder_) {
        char id[16];
        snprintf(id, sizeof(id), "0x%08X", static_cast<unsigned>(codec_id_of(&codec_context()->codec_id)));
        return fail(std::string("no decoder for codec id ") + id);
    }
    const int result = avcodec_open(codec_context(), decoder_);
    if (result < 0)
        return fail("cannot open codec " + std::string(decoder_->name) + " (error " +
                    std::to_string(result) + ")");
    codec_open_ = true;
    return kExitSuccess;
}

std::string InputFile::codec_name() const
{
    if (decoder_ && decoder_->name)
        return decoder_->name;
    const AVCodecContext *codec = codec_context();
    return bounded_text(codec->codec_name, sizeof(codec->codec_name));
}

int InputFile::bits_per_sample() const
{
    // Widened before multiplying to avoid int overflow. A bit rate of 1411200 at 44100 Hz with 2
    // channels gives 1411200 / 88200 = 16.
    const int64_t divisor =
        static_cast<int64_t>(codec_context()->sample_rate) * codec_context()->channels;
    if (divisor == 0)
        return 0;
    return static_cast<int>(context_->bit_rate / divisor);
}
