#include "pcm_sink.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "thread_start.h"

// Offsets past 2 GiB on 32-bit machines too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit off_t");

namespace {

// Parts in the writers' hands at once (queued, being written, or written
// and kept for reuse): the memory the writes hold.
constexpr size_t kWritesAtOnce = 4;
// Threads that write them: one copies into the page cache some fifteen
// times as fast as a thread decodes, the other keeps the writing going
// while it waits on the kernel.
constexpr size_t kWriterThreads = 2;
// Parts smaller than this (a segment read on through its neighbours hands
// on a frame at a time) are gathered to this size before they are written.
constexpr size_t kGatheredBytes = 1 << 20;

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

// Writes parts at their offsets on threads started as the parts need them,
// at most kWriterThreads, and hands their buffers back for reuse. Nothing
// it does after construction allocates: a part, once taken, is written or
// its failure kept.
class PcmSink::Writers {
public:
    explicit Writers(int fd) : fd_(fd)
    {
        queue_.resize(kWritesAtOnce);
        spare_.reserve(kWritesAtOnce);
        threads_.reserve(kWriterThreads);
    }
    ~Writers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    Writers(const Writers &) = delete;
    Writers &operator=(const Writers &) = delete;

    // Takes `bytes` for writing at `offset`, leaving in it a spare buffer or
    // none; waits while kWritesAtOnce parts are in hand. False (errno set)
    // once a write has failed.
    bool add(std::vector<uint8_t> &bytes, int64_t offset)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queued_ + writing_ < kWritesAtOnce || error_ != 0; });
        if (error_ != 0) {
            errno = error_;
            return false;
        }
        if (queued_ >= idle_ && threads_.size() < kWriterThreads) {
            threads_.emplace_back();
            if (start_thread(threads_.back(), [this] { work(); }))
                ++idle_;
            else
                threads_.pop_back();
        }
        if (threads_.empty()) {
            lock.unlock();
            if (write_at(fd_, bytes.data(), bytes.size(), offset))
                return true;
            lock.lock();
            error_ = errno;
            return false;
        }
        Part &part = queue_[(first_ + queued_) % kWritesAtOnce];
        part.bytes.swap(bytes);
        part.offset = offset;
        ++queued_;
        if (!spare_.empty()) {
            bytes.swap(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Waits for every part taken; false (errno set) when a write failed.
    bool finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queued_ == 0 && writing_ == 0; });
        if (error_ != 0)
            errno = error_;
        return error_ == 0;
    }

    // A spare buffer into `bytes` (which has none of its own), if one is kept.
    void take_spare(std::vector<uint8_t> &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty() && bytes.capacity() == 0) {
            bytes.swap(spare_.back());
            spare_.pop_back();
        }
    }

private:
    struct Part {
        std::vector<uint8_t> bytes;
        int64_t offset = 0;
    };

    // A thread counts as idle from its start (add) to its first part.
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
            --idle_;
            if (queued_ == 0)
                return;
            std::vector<uint8_t> bytes;
            bytes.swap(queue_[first_].bytes);
            const int64_t offset = queue_[first_].offset;
            first_ = (first_ + 1) % kWritesAtOnce;
            --queued_;
            ++writing_;
            // After a failure the parts are dropped: the output is discarded.
            const bool skip = error_ != 0;
            lock.unlock();
            const bool written = skip || write_at(fd_, bytes.data(), bytes.size(), offset);
            const int error = errno;
            bytes.clear();
            lock.lock();
            if (!written && error_ == 0)
                error_ = error;
            // Parts in hand, spare ones included, are at most kWritesAtOnce:
            // spare_ has room reserved for them all.
            spare_.push_back(std::move(bytes));
            --writing_;
            ++idle_;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Part> queue_;  // a ring of kWritesAtOnce, from first_
    size_t first_ = 0;
    size_t queued_ = 0;
    size_t writing_ = 0;
    size_t idle_ = 0;  // threads waiting for a part
    bool closing_ = false;
    int error_ = 0;
    std::vector<std::vector<uint8_t>> spare_;
    std::vector<std::thread> threads_;
};

PcmSink::PcmSink(OutputFile &output, OutputFormat format, const WavFormat &wav, int64_t expected_bytes,
                 bool large_writes, uint64_t largest_riff_size)
    : output_(output), format_(format), wav_format_(wav), expected_bytes_(expected_bytes),
      largest_riff_size_(largest_riff_size), large_writes_(large_writes)
{}

PcmSink::~PcmSink()
{
    gathered_.clear();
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
    gathered_.clear();
    finish_writes();
    output_.discard();
}

bool PcmSink::finish_writes()
{
    if (!writers_)
        return true;
    const bool gathered = gathered_.empty() || write_gathered();
    const bool ok = writers_->finish() && gathered;
    const int error = errno;
    writers_.reset();
    errno = error;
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
        writers_ = std::make_unique<Writers>(fileno(output_.file()));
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
    if (data_offset_ >= 0)
        return write_at_offset(pcm) || fail(Result::write_error) == Result::ok;
    data_bytes_ += size;
    const bool written =
        wav_ ? wav_->write_samples(pcm.data(), size) : fwrite(pcm.data(), 1, size, output_.file()) == size;
    return written || fail(Result::write_error) == Result::ok;
}

bool PcmSink::write_at_offset(std::vector<uint8_t> &pcm)
{
    const size_t size = pcm.size();
    if (size == 0)
        return true;
    if (size < kGatheredBytes) {
        if (gathered_.size() + size > gathered_.capacity()) {
            if (!gathered_.empty() && !write_gathered())
                return false;
            writers_->take_spare(gathered_);
            // The only allocation: a failure here has taken nothing.
            gathered_.reserve(kGatheredBytes);
        }
        gathered_.insert(gathered_.end(), pcm.begin(), pcm.end());
        pcm.clear();
    } else {
        if (!gathered_.empty() && !write_gathered())
            return false;
        if (!writers_->add(pcm, data_offset_ + static_cast<int64_t>(data_bytes_)))
            return false;
        pcm.clear();
    }
    data_bytes_ += size;
    if (wav_)
        wav_->count_samples_written(size);
    return true;
}

bool PcmSink::write_gathered()
{
    const int64_t offset = data_offset_ + static_cast<int64_t>(data_bytes_ - gathered_.size());
    return writers_->add(gathered_, offset);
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
