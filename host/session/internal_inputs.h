// The session's own protocols, which no user's path reaches: "shared" (a
// SharedInput's descriptor read at a position of each open's own),
// "observed" (another URL's reads shown to an observer as they pass) and
// "kept" (an input that can be read only once, whose bytes are kept while
// the session opens it, so that the runtime's probe can go back over them).
// Their URLs carry a random token that this module hands out and takes back;
// an open of a token it did not hand out, or took back, is refused.
#ifndef HOST_SESSION_INTERNAL_INPUTS_H
#define HOST_SESSION_INTERNAL_INPUTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host_session.h"

struct AVFormatContext;

namespace host_session {
namespace internal {

// Registers the protocols with the runtime, once. The session calls it
// before every open, so that no open walks the runtime's protocol list
// while it grows.
void register_protocols();

class KeptInput;

// A URL handed out for as long as the object lives. Each hand_out answers
// 0, or the errno of why no token could be drawn.
class InternalUrl {
public:
    InternalUrl() = default;
    ~InternalUrl() { take_back(); }
    InternalUrl(const InternalUrl &) = delete;
    InternalUrl &operator=(const InternalUrl &) = delete;

    // "shared:TOKEN:PATH": the path follows the token, so that a probe that
    // looks at the name's extension sees the file's.
    int hand_out_shared(const SharedInput &input);
    // "observed:TOKEN:URL": `url` read through `observer`, which must
    // outlive this object.
    int hand_out_observed(const std::string &url, const ByteObserver &observer);
    // "kept:TOKEN:PATH".
    int hand_out_kept(KeptInput &input, const std::string &path);
    void take_back();

    const std::string &url() const { return url_; }

private:
    std::string url_;
};

// An input that can be read only once (a FIFO, a pipe, standard input),
// opened by the session itself. Every open of its URL reads from the
// input's first byte: the bytes read so far come from memory, the rest from
// the descriptor, so a probe that rewinds, or an open that starts again
// with another format, finds the same bytes. Keeping ends at kKeepLimit
// bytes, or when the session stops it once open; from then on only the
// position the reader is at can be read on.
class KeptInput {
public:
    static constexpr size_t kKeepLimit = size_t(16) << 20;

    KeptInput() = default;
    // Closes the descriptor it opened; standard input stays open. No open
    // of its URL may outlive it.
    ~KeptInput();
    KeptInput(const KeptInput &) = delete;
    KeptInput &operator=(const KeptInput &) = delete;

    // Opens `path` ("-": standard input) for reading: a FIFO's open waits
    // for its writer. A no_such_file or cannot_open Status (call open, with
    // the errno) on failure.
    Status open(const std::string &path);
    const std::string &url() const { return name_.url(); }

    // Whether an open of the URL can still read from the first byte.
    bool holds_start() const { return keeping_ && base_ == 0; }
    // Keeps no more bytes, and lets go of those before the reader still
    // open, so that the rest of a long input passes through.
    void stop_keeping();

    // For the protocol: what an open of the URL reads, -1 and errno on failure.
    struct Reader {
        KeptInput *input = nullptr;
        uint64_t position = 0;
    };
    Reader *open_reader();
    void close_reader(Reader *reader);
    int read(Reader &reader, uint8_t *bytes, int size);
    // SEEK_SET or SEEK_CUR within the bytes kept, or to where the reader is.
    int64_t seek(Reader &reader, int64_t offset, int whence);

private:
    int descriptor_ = -1;
    bool owns_descriptor_ = false;
    bool keeping_ = true;
    // kept_ holds the input's bytes from base_ up to the descriptor's
    // position, base_ + kept_.size().
    uint64_t base_ = 0;
    std::vector<uint8_t> kept_;
    std::vector<Reader *> readers_;
    InternalUrl name_;
};

// The reads of `context`'s input, when it is a SharedInput, fail once
// `bytes` more have been read (UINT64_MAX: never); false for other inputs.
bool set_read_budget(AVFormatContext *context, uint64_t bytes);
// The bytes read so far from `context`'s input when it is a SharedInput, else 0.
uint64_t bytes_read(AVFormatContext *context);
// The reads of `context`'s input, when it was opened through an observed
// URL, are no longer shown to anyone.
void stop_observing(AVFormatContext *context);

}  // namespace internal
}  // namespace host_session

#endif
