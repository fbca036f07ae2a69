/*
 * Tells whether a failure may come from a lack of file descriptors or memory. The overload for an
 * outcome passes the input's failure to the one for a FileFailure, which passes its status to the
 * local one; an output is judged by its errno alone.
 */
#include "file_failure.h"

#include <errno.h>

#include "ffmpeg_api.h"

namespace {

bool scarce(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool short_of_resources(const host_session::Status &status)
{
    using host_session::ErrorKind;
    // Any one sign is enough: the kind, the errno or the library's code.
    if (status.kind == ErrorKind::out_of_memory || scarce(status.system_error) ||
        status.code == AVERROR_NOMEM)
        return true;
    // The runtime's avcodec_open answers -1 for the codec's private data
    // it could not allocate, as the real one does.
    return status.kind == ErrorKind::codec_failed && status.call == host_session::Call::open_codec;
}

}  // namespace

bool short_of_resources(const FileFailure &failure)
{
    switch (failure.kind) {
    case FileFailure::Kind::out_of_memory: return true;
    case FileFailure::Kind::signature_unreadable:
        return failure.header.signature.problem == StreamSignature::Problem::out_of_memory ||
               short_of_resources(failure.status);
    case FileFailure::Kind::not_opened:
    case FileFailure::Kind::stopped: return short_of_resources(failure.status);
    // The other kinds come from the file or the options.
    default: return false;
    }
}

bool short_of_resources(const FileOutcome &outcome)
{
    // Bytes already sent cannot be taken back, so this outranks any shortage.
    if (outcome.wrote_in_place)
        return false;
    if (outcome.input)
        return short_of_resources(*outcome.input);
    return outcome.output && scarce(outcome.output->error);
}
