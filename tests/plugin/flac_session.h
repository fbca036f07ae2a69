// One FLAC stream opened through the host runtime with the plug-in's input
// format, read packet by packet through the stream's codec.
#ifndef TESTS_PLUGIN_FLAC_SESSION_H
#define TESTS_PLUGIN_FLAC_SESSION_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ffmpeg_api.h"
#include "flac_decore.h"
#include "flac_plugin.h"
#include "host_session.h"
#include "memory_protocol.h"
#include "plugin_registration.h"

namespace plugin_test {

// What one FlacSession::read_packet came to: a packet that went through the
// codec whole, av_read_frame's own failure, or a fault on the harness's codec
// side, kept apart from the read's error codes.
struct PacketRead {
    enum class Kind { packet, read_failed, codec_not_opened, not_decoded_whole };
    Kind kind = Kind::read_failed;
    int value = 0;  // packet, not_decoded_whole: the packet's size; read_failed: the read's answer

    static PacketRead failed(int code) { return {Kind::read_failed, code}; }
    bool ok() const { return kind == Kind::packet; }
    bool operator==(const PacketRead &other) const { return kind == other.kind && value == other.value; }
};

inline void PrintTo(const PacketRead &read, std::ostream *os)
{
    switch (read.kind) {
    case PacketRead::Kind::packet: *os << "a packet of " << read.value << " bytes"; break;
    case PacketRead::Kind::read_failed: *os << "av_read_frame failed with " << read.value; break;
    case PacketRead::Kind::codec_not_opened: *os << "the stream's codec did not open"; break;
    case PacketRead::Kind::not_decoded_whole:
        *os << "a packet of " << read.value << " bytes the codec did not give back whole";
        break;
    }
}

class FlacSession {
public:
    explicit FlacSession(std::vector<uint8_t> bytes)
        : FlacSession(std::make_shared<test_fixtures::MemoryFile>(make_file(std::move(bytes))))
    {}

    explicit FlacSession(std::shared_ptr<test_fixtures::MemoryFile> file) : file_(std::move(file))
    {
        plugin_registration();
        name_ = test_fixtures::register_memory_file(file_);
        open_result_ =
            av_open_input_file(&ctx_, name_.c_str(), av_find_input_format("flac_decore"), 0, nullptr);
    }

    ~FlacSession()
    {
        if (codec_open_)
            avcodec_close(stream()->codec);
        if (ctx_ != nullptr)
            av_close_input_file(ctx_);
        test_fixtures::unregister_memory_file(name_);
    }

    FlacSession(const FlacSession &) = delete;
    FlacSession &operator=(const FlacSession &) = delete;

    int open_result() const { return open_result_; }
    AVFormatContext *context() const { return ctx_; }
    AVStream *stream() const { return ctx_->nb_streams > 0 ? ctx_->streams[0] : nullptr; }
    flac_format_priv_s *priv() const { return static_cast<flac_format_priv_s *>(ctx_->priv_data); }
    flac_decore *decoder() const { return priv()->decore; }
    test_fixtures::MemoryFile &file() const { return *file_; }

    // One packet read through av_read_frame; on success its bytes, passed
    // through the stream's codec by host_session::decode_packet (the host
    // side's decode loop), are appended to `out`.
    PacketRead read_packet(std::vector<uint8_t> &out)
    {
        if (!open_codec())
            return {PacketRead::Kind::codec_not_opened};
        AVPacket pkt;
        av_init_packet(&pkt);
        const int result = av_read_frame(ctx_, &pkt);
        if (result < 0)
            return PacketRead::failed(result);
        last_packet_.assign(pkt.data, pkt.data + pkt.size);
        packets_.push_back(PacketInfo{pkt.pts, pkt.dts, pkt.duration, pkt.size});
        // Through the host side's one packet decoder, into a buffer of
        // exactly a host's size on the heap, so ASan sees a write past it.
        const size_t before = out.size();
        const bool decoded =
            host_session::decode_packet(stream()->codec, pkt.data, pkt.size, decoded_, out).ok();
        const int packet_size = pkt.size;
        av_free_packet(&pkt);
        if (!decoded || out.size() - before != static_cast<size_t>(packet_size))
            return {PacketRead::Kind::not_decoded_whole, packet_size};
        return {PacketRead::Kind::packet, packet_size};
    }

    // Reads until a read fails; what the failing one came to in *last.
    std::vector<uint8_t> read_to_end(PacketRead *last = nullptr, std::vector<int> *packet_sizes = nullptr)
    {
        std::vector<uint8_t> out;
        PacketRead read;
        while ((read = read_packet(out)).ok())
            if (packet_sizes != nullptr)
                packet_sizes->push_back(read.value);
        if (last != nullptr)
            *last = read;
        return out;
    }

    const std::vector<uint8_t> &last_packet() const { return last_packet_; }

    // What every packet read so far carried besides its bytes.
    struct PacketInfo {
        int64_t pts;
        int64_t dts;
        int duration;
        int size;
    };
    const std::vector<PacketInfo> &packets() const { return packets_; }
    void forget_packets() { packets_.clear(); }

private:
    static test_fixtures::MemoryFile make_file(std::vector<uint8_t> bytes)
    {
        test_fixtures::MemoryFile file;
        file.data = std::move(bytes);
        return file;
    }

    bool open_codec()
    {
        if (codec_open_)
            return true;
        AVCodec *codec = avcodec_find_decoder(codec_id_argument(codec_id_of(&stream()->codec->codec_id)));
        if (codec == nullptr || avcodec_open(stream()->codec, codec) != 0)
            return false;
        codec_open_ = true;
        return true;
    }

    std::shared_ptr<test_fixtures::MemoryFile> file_;
    std::string name_;
    AVFormatContext *ctx_ = nullptr;
    int open_result_ = -1;
    bool codec_open_ = false;
    std::vector<uint8_t> last_packet_;
    std::vector<int16_t> decoded_;  // the codec's output buffer
    std::vector<PacketInfo> packets_;
};

}  // namespace plugin_test

#endif
