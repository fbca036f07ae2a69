#include "pcm_sink.h"

#include <errno.h>
#include <unistd.h>

#include <new>

#include "thread_start.h"

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

// Parts written at once into a file at their offsets.
constexpr size_t kWritesAtOnce = 8;

bool write_at(int fd, const uint8_t *bytes, size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

}  // namespace

PcmSink::PcmSink(OutputFile &output, OutputFormat format, const WavFormat &wav, int64_t expected_bytes,
                 bool large_writes, uint64_t largest_riff_size)
    : output_(output), format_(format), wav_format_(wav), expected_bytes_(expected_bytes),
      largest_riff_size_(largest_riff_size), large_writes_(large_writes)
{}

PcmSink::~PcmSink()
{
    finish_writes();
}

PcmSink::Result PcmSink::fail(Result result)
{
    error_ = errno;
    result_ = result;
    discard();
    return result;
}

void PcmSink::discard()
{
    finish_writes();
    output_.discard();
}

bool PcmSink::finish_writes()
{
    bool ok = true;
    for (std::unique_ptr<Write> &write : writes_) {
        if (write->thread.joinable())
            write->thread.join();
        if (!write->ok && ok) {
            ok = false;
            errno = write->error;
        }
    }
    writes_.clear();
    return ok;
}

bool PcmSink::start()
{
    started_ = true;
    // Once started the sink is not started again: an output half opened
    // for want of memory fails, rather than take PCM without its header.
    try {
        return open_output();
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return fail(Result::write_error) == Result::ok;
    }
}

bool PcmSink::open_output()
{
    if (!output_.open())
        return fail(Result::cannot_create) == Result::ok;
    if (format_ == OutputFormat::wav) {
        wav_ = std::make_unique<WavWriter>(output_.file(), wav_format_, expected_bytes_, output_.seekable(),
                                           largest_riff_size_);
        if (!wav_->write_header())
            return fail(Result::write_error) == Result::ok;
    }
    if (output_.seekable()) {
        const int64_t header_bytes = ftello(output_.file());
        if (header_bytes >= 0 && expected_bytes_ > 0) {
            pcm_begins_ = static_cast<uint64_t>(header_bytes);
            reservation_limit_ = pcm_begins_ + static_cast<uint64_t>(expected_bytes_);
        }
    }
    if (large_writes_ && output_.seekable()) {
        if (fflush(output_.file()) != 0)
            return fail(Result::write_error) == Result::ok;
        data_offset_ = ftello(output_.file());
    }
    return true;
}

bool PcmSink::write(std::vector<uint8_t> &pcm)
{
    if (result_ != Result::ok)
        return false;
    if (!started_ && !start())
        return false;
    const size_t size = pcm.size();
    output_.reserve_ahead(pcm_begins_ + data_bytes_ + size, reservation_limit_);
    if (data_offset_ >= 0) {
        if (writes_.size() == kWritesAtOnce) {
            std::unique_ptr<Write> oldest = std::move(writes_.front());
            writes_.pop_front();
            if (oldest->thread.joinable())
                oldest->thread.join();
            if (!oldest->ok) {
                errno = oldest->error;
                return fail(Result::write_error) == Result::ok;
            }
        }
        // Listed before its thread starts: a list that cannot grow then
        // throws with no thread left unjoined.
        writes_.push_back(std::make_unique<Write>());
        Write *state = writes_.back().get();
        const int fd = fileno(output_.file());
        state->offset = data_offset_ + static_cast<int64_t>(data_bytes_);
        state->bytes = std::move(pcm);
        auto write_part = [state, fd] {
            state->ok = write_at(fd, state->bytes.data(), state->bytes.size(), state->offset);
            state->error = errno;
            std::vector<uint8_t>().swap(state->bytes);
        };
        if (!start_thread(state->thread, write_part))
            write_part();
        data_bytes_ += size;
        if (wav_)
            wav_->count_samples_written(size);
        return true;
    }
    data_bytes_ += size;
    const bool written =
        wav_ ? wav_->write_samples(pcm.data(), size) : fwrite(pcm.data(), 1, size, output_.file()) == size;
    return written || fail(Result::write_error) == Result::ok;
}

PcmSink::Result PcmSink::commit(bool overwrite)
{
    if (result_ != Result::ok)
        return result_;
    if (!finish_writes())
        return fail(Result::write_error);
    if (data_offset_ >= 0 &&
        fseeko(output_.file(), data_offset_ + static_cast<int64_t>(data_bytes_), SEEK_SET) != 0)
        return fail(Result::write_error);
    if (wav_) {
        const WavWriter::Result finished = wav_->finish();
        if (finished == WavWriter::Result::write_error)
            return fail(Result::write_error);
        if (finished == WavWriter::Result::size_mismatch)
            return fail(Result::size_mismatch);
    }
    if (!output_.commit(overwrite)) {
        error_ = errno;
        result_ = Result::write_error;
    }
    return result_;
}
