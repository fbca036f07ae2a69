/*
 * Gives the runtime URLs for inputs that exist as C++ objects in this process, through three
 * protocols registered with it. An InternalUrl files a pointer in a process-wide table under a
 * random token and builds a URL around that token. When the runtime opens the URL, the protocol's
 * open callback looks the token up, and the state it creates travels in priv_data to the read,
 * seek and close callbacks. The table holds plain pointers, so a target has to outlive its entry.
 * The functions at the end go from an open format context back to that state, to bound, count or
 * stop showing its reads.
 */
#include "internal_inputs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>

#include "ffmpeg_api.h"
#include "session_internal.h"
#include "shared_input.h"

namespace host_session {
namespace internal {
namespace {

enum class Kind { shared, observed, kept };

// The text before the colon must equal the name in the matching URLProtocol, because the runtime
// picks a protocol by it.
const char *prefix_of(Kind kind)
{
    switch (kind) {
    case Kind::shared: return "shared:";
    case Kind::observed: return "observed:";
    case Kind::kept: return "kept:";
    }
    return "";
}

// 128 random bits as hex digits.
constexpr size_t kTokenDigits = 32;

// The target's type is erased; `kind` alone tells which type the open callback may cast it back
// to.
struct Entry {
    Kind kind;
    const void *target;
};

// The tokens handed out and not yet taken back. Looked up by string_view,
// so that taking one back, in a destructor, allocates nothing.
struct Table {
    // Guards the map and the random device alike, since sessions on several threads hand out and
    // look up tokens.
    std::mutex mutex;
    std::map<std::string, Entry, std::less<>> entries;
    std::unique_ptr<std::random_device> random;
};

Table &table()
{
    // Built on the first call; the language runs this initialisation once even when threads race
    // to it.
    static Table all;
    return all;
}

// Under the table's lock. 0, or the errno of the failure.
int draw_token(Table &all, std::string &token)
{
    try {
        if (!all.random)
            all.random = std::make_unique<std::random_device>();
        token.clear();
        // Each draw adds eight digits, zero-padded so that the length is fixed: four draws make
        // the 32 digits token_of() counts on.
        while (token.size() < kTokenDigits) {
            char digits[9];
            snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>((*all.random)()));
            token += digits;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    } catch (const std::system_error &error) {
        // A code of zero or less becomes EIO, because 0 would read as success to hand_out().
        return error.code().value() > 0 ? error.code().value() : EIO;
    } catch (const std::exception &) {
        return EIO;
    }
}

// Returns 0 or an errno. The lock is held from the draw to the insertion, so the check for a
// duplicate token still holds when the entry is stored.
int hand_out(Kind kind, const void *target, const std::string &tail, std::string &url)
{
    Table &all = table();
    try {
        std::lock_guard<std::mutex> lock(all.mutex);
        std::string token;
        do {
            if (const int cause = draw_token(all, token))
                return cause;
        } while (all.entries.count(token) != 0);
        url = prefix_of(kind) + token + ":" + tail;
        all.entries[token] = Entry{kind, target};
        return 0;
    } catch (const std::bad_alloc &) {
        // The URL may already be built when the insertion fails; clearing it keeps the caller from
        // holding a name the table does not know.
        url.clear();
        return ENOMEM;
    }
}

// The token of a URL of `kind`; false for any other URL.
bool token_of(const char *url, Kind kind, std::string_view &token, const char **tail)
{
    const char *prefix = prefix_of(kind);
    const size_t length = strlen(prefix);
    // For "shared:" (7 characters) the URL needs at least 7 + 32 + 1 = 40: the second colon sits
    // at index 39 and the tail starts at index 40. An empty tail passes. The length is tested
    // before that index is read.
    if (strncmp(url, prefix, length) != 0 || strlen(url) < length + kTokenDigits + 1 ||
        url[length + kTokenDigits] != ':')
        return false;
    token = std::string_view(url + length, kTokenDigits);
    *tail = url + length + kTokenDigits + 1;
    return true;
}

// The target a URL of `kind` was handed out for; null for a URL this module
// did not hand out, or took back. It allocates nothing: out of memory, a
// token copied into a string was not found, and the open failed with
// EBADF instead of the ENOMEM the caller tells the user.
const void *look_up(const char *url, Kind kind, const char **tail)
{
    std::string_view token;
    if (!token_of(url, kind, token, tail))
        return nullptr;
    Table &all = table();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.entries.find(token);
    // The stored kind is compared as well as the prefix, so a token put behind another protocol's
    // prefix gives null instead of a pointer cast to the wrong type. The lock ends here; keeping
    // the target alive afterwards is its owner's part.
    return found != all.entries.end() && found->second.kind == kind ? found->second.target : nullptr;
}

// "shared": positioned reads of a SharedInput's descriptor. It answers as
// the runtime's file protocol does where a format can tell (-1 and the
// errno on failure, AVSEEK_SIZE refused as lseek refuses it), so the
// plug-in reads it as it reads a file.
struct SharedReader {
    // Borrowed from the SharedInput, which must keep it open while this reader is in use;
    // shared_close() frees the reader alone.
    int descriptor = -1;
    int64_t position = 0;
    uint64_t bytes_read = 0;
    uint64_t budget = UINT64_MAX;  // reads fail once bytes_read reaches it
};

SharedReader *shared_reader_of(URLContext *h)
{
    return static_cast<SharedReader *>(h->priv_data);
}

int shared_open(URLContext *h, const char *filename, int flags)
{
    if (flags & (URL_WRONLY | URL_RDWR))
        return AVERROR(EINVAL);
    const char *tail = nullptr;
    const SharedInput *input = static_cast<const SharedInput *>(look_up(filename, Kind::shared, &tail));
    if (!input || input->descriptor() < 0)
        return AVERROR(EBADF);
    SharedReader *reader = new (std::nothrow) SharedReader;
    if (!reader)
        return AVERROR(ENOMEM);
    reader->descriptor = input->descriptor();
    h->priv_data = reader;
    return 0;
}

int shared_read(URLContext *h, unsigned char *buf, int size)
{
    SharedReader *reader = shared_reader_of(h);
    // The bound is tested before a read, not within it: a read that starts below the budget may
    // carry bytes_read past it, and the next one fails.
    if (reader->bytes_read >= reader->budget) {
        errno = EIO;
        return -1;
    }
    ssize_t got;
    // pread leaves the descriptor's own offset alone, so readers over one descriptor do not move
    // each other. A signal that interrupts the call is no failure, hence the retry.
    do
        got = pread(reader->descriptor, buf, static_cast<size_t>(size), reader->position);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        reader->position += got;
        reader->bytes_read += static_cast<uint64_t>(got);
    }
    return static_cast<int>(got);
}

offset_t shared_seek(URLContext *h, offset_t pos, int whence)
{
    SharedReader *reader = shared_reader_of(h);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: base = reader->position; break;
    case SEEK_END: {
        struct stat st;
        // The size is asked for on each such seek, not remembered from the open.
        if (fstat(reader->descriptor, &st) != 0)
            return -1;
        base = st.st_size;
        break;
    }
    default: errno = EINVAL; return -1;  // AVSEEK_SIZE among them, as lseek answers it
    }
    // Both overflow tests come before the sum, which is computed only when it fits. From base 100,
    // pos -101 gives -1 and is refused with the position unchanged. A target past the end is
    // accepted, as lseek does, and the next read there returns 0.
    if ((pos < 0 && base < INT64_MIN - pos) || (pos > 0 && base > INT64_MAX - pos) || base + pos < 0) {
        errno = EINVAL;
        return -1;
    }
    reader->position = base + pos;
    return reader->position;
}

int shared_close(URLContext *h)
{
    delete shared_reader_of(h);
    return 0;
}

URLProtocol shared_protocol = {"shared",    shared_open,  shared_read, nullptr,
                               shared_seek, shared_close, nullptr};

// Null without a context or an open URL, or when the handle belongs to another protocol. Comparing
// the protocol's address has to come first, since priv_data holds a different type under each
// protocol.
SharedReader *shared_reader(AVFormatContext *context)
{
    URLContext *h = context ? url_fileno(&context->pb) : nullptr;
    return h && h->prot == &shared_protocol ? shared_reader_of(h) : nullptr;
}

// "observed": another URL's reads, each shown to an observer at its offset.
struct Observed {
    URLContext *inner = nullptr;
    const ByteObserver *observer = nullptr;
    uint64_t position = 0;
};

Observed *observed_of(URLContext *h)
{
    return static_cast<Observed *>(h->priv_data);
}

// Opens the URL that follows the token, which may itself be one handed out here, and answers that
// open's failure unchanged.
int observed_open(URLContext *h, const char *filename, int flags)
{
    const char *inner = nullptr;
    const ByteObserver *observer =
        static_cast<const ByteObserver *>(look_up(filename, Kind::observed, &inner));
    if ((flags & (URL_WRONLY | URL_RDWR)) || !observer)
        return AVERROR(EINVAL);
    Observed *observed = new (std::nothrow) Observed;
    if (!observed)
        return AVERROR(ENOMEM);
    const int opened = url_open(&observed->inner, inner, flags);
    if (opened < 0) {
        delete observed;
        return opened;
    }
    observed->observer = observer;
    // The runtime looks at the outer handle only, so it must show the inner input's limits:
    // whether it is streamed and how large its packets are.
    h->is_streamed = observed->inner->is_streamed;
    h->max_packet_size = observed->inner->max_packet_size;
    h->priv_data = observed;
    return 0;
}

int observed_read(URLContext *h, unsigned char *buf, int size)
{
    Observed *observed = observed_of(h);
    const int read = url_read(observed->inner, buf, size);
    // A read of nothing is the input's end, which the observer is shown too.
    if (read >= 0 && observed->observer && (read > 0 || size > 0))
        (*observed->observer)(observed->position, buf, static_cast<size_t>(read));
    if (read > 0)
        observed->position += static_cast<uint64_t>(read);
    return read;
}

offset_t observed_seek(URLContext *h, offset_t pos, int whence)
{
    Observed *observed = observed_of(h);
    const offset_t answer = url_seek(observed->inner, pos, whence);
    // AVSEEK_SIZE answers a size and moves nothing; taking it for a position would show later
    // bytes at wrong offsets. A failed seek leaves the offset alone too.
    if (whence != AVSEEK_SIZE && answer >= 0)
        observed->position = static_cast<uint64_t>(answer);
    return answer;
}

int observed_close(URLContext *h)
{
    Observed *observed = observed_of(h);
    const int closed = url_close(observed->inner);
    delete observed;
    return closed;
}

URLProtocol observed_protocol = {"observed",    observed_open,  observed_read, nullptr,
                                 observed_seek, observed_close, nullptr};

// "kept": an open of a KeptInput, streamed as the runtime's pipe is.
KeptInput::Reader *kept_reader_of(URLContext *h)
{
    return static_cast<KeptInput::Reader *>(h->priv_data);
}

int kept_open(URLContext *h, const char *filename, int flags)
{
    const char *tail = nullptr;
    // The table stores const pointers, but hand_out_kept() took this object by non-const
    // reference, so the const can be cast away.
    KeptInput *input = static_cast<KeptInput *>(const_cast<void *>(look_up(filename, Kind::kept, &tail)));
    if ((flags & (URL_WRONLY | URL_RDWR)) || !input)
        return AVERROR(EINVAL);
    // Each open gets a reader of its own over the one descriptor, so a later open can be served
    // from bytes an earlier one took.
    KeptInput::Reader *reader = input->open_reader();
    if (!reader)
        return AVERROR(ENOMEM);
    // Tells the runtime that the input cannot seek freely; kept_seek() still serves targets within
    // the kept bytes.
    h->is_streamed = 1;
    h->priv_data = reader;
    return 0;
}

int kept_read(URLContext *h, unsigned char *buf, int size)
{
    KeptInput::Reader *reader = kept_reader_of(h);
    return reader->input->read(*reader, buf, size);
}

offset_t kept_seek(URLContext *h, offset_t pos, int whence)
{
    KeptInput::Reader *reader = kept_reader_of(h);
    return reader->input->seek(*reader, pos, whence);
}

int kept_close(URLContext *h)
{
    KeptInput::Reader *reader = kept_reader_of(h);
    reader->input->close_reader(reader);
    return 0;
}

URLProtocol kept_protocol = {"kept", kept_open, kept_read, nullptr, kept_seek, kept_close, nullptr};

}  // namespace

// Runs before each URL is handed out but registers once: the runtime links the protocol objects
// themselves into its list, which is why they have static storage and are not const.
void register_protocols()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        register_protocol(&shared_protocol);
        register_protocol(&observed_protocol);
        register_protocol(&kept_protocol);
    });
}

// Takes back any earlier URL first, so that an InternalUrl owns at most one table entry; the other
// two do the same. The path in the tail only names the input, as shared_open() finds it by token.
int InternalUrl::hand_out_shared(const SharedInput &input)
{
    take_back();
    register_protocols();
    return hand_out(Kind::shared, &input, input.path(), url_);
}

int InternalUrl::hand_out_observed(const std::string &url, const ByteObserver &observer)
{
    take_back();
    register_protocols();
    return hand_out(Kind::observed, &observer, url, url_);
}

int InternalUrl::hand_out_kept(KeptInput &input, const std::string &path)
{
    take_back();
    register_protocols();
    return hand_out(Kind::kept, &input, path, url_);
}

// Can be called repeatedly, since an empty URL means nothing is handed out. Later opens of the URL
// fail, while those already made keep their state.
void InternalUrl::take_back()
{
    if (url_.empty())
        return;
    // No prefix holds a colon before its last character, so the first one ends it: in "kept:" it
    // is at index 4 and the token starts at 5.
    const size_t start = url_.find(':') + 1;
    Table &all = table();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.entries.find(std::string_view(url_).substr(start, kTokenDigits));
        if (found != all.entries.end())
            all.entries.erase(found);
    }
    url_.clear();
}

// The name goes first, so no open can find the object while it is torn down. Readers must be
// closed by then, because they point back here. Standard input is not owned and stays open.
KeptInput::~KeptInput()
{
    name_.take_back();
    if (owns_descriptor_)
        ::close(descriptor_);
}

// The members are set only on success, so after a failure the destructor has no descriptor to
// close.
Status KeptInput::open(const std::string &path)
{
    int cause = 0;
    int descriptor = 0;
    if (path != "-") {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            cause = errno;
    }
    if (cause == 0)
        cause = name_.hand_out_kept(*this, path);
    if (cause != 0) {
        if (descriptor > 0)
            ::close(descriptor);
        Status status = failure(cause == ENOENT   ? ErrorKind::no_such_file
                                : cause == ENOMEM ? ErrorKind::out_of_memory
                                                  : ErrorKind::cannot_open,
                                Call::open, AVERROR(cause));
        status.system_error = cause;
        return status;
    }
    descriptor_ = descriptor;
    owns_descriptor_ = path != "-";
    return Status();
}

// Lets go of the bytes that no open reader still needs. With base_ 0, 5000 bytes kept and one
// reader at 2048, the first 2048 are dropped, base_ becomes 2048 and 2952 remain. Without readers
// everything goes.
void KeptInput::stop_keeping()
{
    keeping_ = false;
    const uint64_t end = base_ + kept_.size();
    uint64_t lowest = end;
    // A reader already behind base_ counts as standing at it; its bytes are gone, and the erase
    // below must not get a negative length.
    for (const Reader *reader : readers_)
        lowest = std::min(lowest, std::max(reader->position, base_));
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<ptrdiff_t>(lowest - base_));
    kept_.shrink_to_fit();
    base_ = lowest;
}

KeptInput::Reader *KeptInput::open_reader()
{
    Reader *reader = new (std::nothrow) Reader;
    if (!reader)
        return nullptr;
    reader->input = this;
    try {
        // The list is what lets stop_keeping() see how far each reader has come.
        readers_.push_back(reader);
    } catch (const std::bad_alloc &) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void KeptInput::close_reader(Reader *reader)
{
    readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
    delete reader;
}

int KeptInput::read(Reader &reader, uint8_t *bytes, int size)
{
    if (size <= 0)
        return 0;
    // The invariant of the class: base_ plus the kept size is the input offset the descriptor has
    // reached. Bytes before it come from memory, and only a reader standing exactly there may read
    // the descriptor.
    const uint64_t end = base_ + kept_.size();
    if (reader.position >= base_ && reader.position < end) {
        // Stops at the last kept byte, even if more was asked for, rather than go on to a
        // descriptor that may block.
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), end - reader.position));
        memcpy(bytes, kept_.data() + (reader.position - base_), count);
        reader.position += count;
        return static_cast<int>(count);
    }
    if (reader.position != end) {
        errno = ESPIPE;  // bytes let go of, or never read
        return -1;
    }
    ssize_t got;
    do
        got = ::read(descriptor_, bytes, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return static_cast<int>(got);
    const size_t count = static_cast<size_t>(got);
    reader.position += count;
    bool kept = false;
    // The bytes are already delivered by now, so reaching the limit or running out of memory costs
    // only the way back, not this read.
    if (keeping_ && kept_.size() + count <= kKeepLimit) {
        try {
            kept_.insert(kept_.end(), bytes, bytes + count);
            kept = true;
        } catch (const std::bad_alloc &) {
        }
    }
    if (!kept) {
        // What was kept no longer joins the descriptor's position.
        keeping_ = false;
        // Swapping with an empty vector frees the memory, which clear() would not. Setting base_
        // to the new position restores the invariant; other readers further back now get ESPIPE.
        std::vector<uint8_t>().swap(kept_);
        base_ = reader.position;
    }
    return static_cast<int>(count);
}

int64_t KeptInput::seek(Reader &reader, int64_t offset, int whence)
{
    int64_t target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR && offset <= INT64_MAX - static_cast<int64_t>(reader.position))
        target = static_cast<int64_t>(reader.position) + offset;
    else
        target = -1;  // the end and the size are unknown, as on a pipe
    const uint64_t end = base_ + kept_.size();
    // With base_ 0 and 4096 bytes kept, targets 0 to 4096 pass and 4097 is refused. A reader's own
    // position always passes, so asking for it with SEEK_CUR and 0 works after the bytes are let
    // go.
    if (target < 0 || (static_cast<uint64_t>(target) != reader.position &&
                       (static_cast<uint64_t>(target) < base_ || static_cast<uint64_t>(target) > end))) {
        errno = ESPIPE;
        return -1;
    }
    reader.position = static_cast<uint64_t>(target);
    return target;
}

// The bound counts from now: after 1000 bytes read, a call with 500 sets the budget to 1500. A sum
// that would overflow becomes UINT64_MAX, which means no bound. False when the context is not read
// through "shared".
bool set_read_budget(AVFormatContext *context, uint64_t bytes)
{
    SharedReader *reader = shared_reader(context);
    if (!reader)
        return false;
    reader->budget = bytes == UINT64_MAX || reader->bytes_read > UINT64_MAX - bytes
                         ? UINT64_MAX
                         : reader->bytes_read + bytes;
    return true;
}

uint64_t bytes_read(AVFormatContext *context)
{
    const SharedReader *reader = shared_reader(context);
    return reader ? reader->bytes_read : 0;
}

// The wrapper stays in place and goes on forwarding reads and tracking its offset; only the
// pointer to the caller's observer is dropped, so the observer may end after this.
void stop_observing(AVFormatContext *context)
{
    URLContext *h = url_fileno(&context->pb);
    if (h && h->prot == &observed_protocol)
        observed_of(h)->observer = nullptr;
}

}  // namespace internal
}  // namespace host_session
