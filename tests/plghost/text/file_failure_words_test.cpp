// A file's failure in words from its values, the same for decode and test:
// where a decode stopped, in samples and seconds, and why.
#include <string>

#include <gtest/gtest.h>

#include "exit_codes.h"
#include "file_failure_words.h"

namespace {

using host_session::ErrorKind;
using Kind = FileFailure::Kind;

// Each case starts from one stream description made by failure(), and small helpers change the few
// fields that matter. They take the FileFailure by value and return the changed copy, so they can
// be nested in a table entry. Every case is then checked three ways: the words alone, the line
// with the file name in front, and the exit code. An unknown input format is tested apart, since
// its line and exit code follow other rules.
FileFailure failure(Kind kind)
{
    FileFailure failure;
    failure.kind = kind;
    // The newline must come out as \n in each line that names the file.
    failure.input = "bad\n.flac";
    failure.info.sample_rate = 44100;
    failure.info.channels = 2;
    failure.info.bits_per_sample = 16;
    failure.info.total_known = true;
    // At 44100 Hz this is exactly 228 s (228 * 44100 = 10054800), which is why the expected lines
    // give the length without a fraction.
    failure.info.total_samples = 10054800;
    return failure;
}

FileFailure with_status(FileFailure failure, ErrorKind kind, const char *format = "flac_decore")
{
    failure.status.kind = kind;
    failure.status.format = format;
    return failure;
}

// With total_known false the total_samples value is still there but must not be used: the line
// then drops "before the end of the stream" and the "of 10054800 (228 s)" part.
FileFailure stopped_at(uint64_t position, ErrorKind kind, bool total_known = true)
{
    FileFailure stopped = with_status(failure(Kind::stopped), kind);
    stopped.position = position;
    stopped.info.total_known = total_known;
    return stopped;
}

// The text is the time as typed and the sample is where it falls. The two must agree by hand at
// the stream's rate, as nothing here converts one into the other.
FileFailure started_at(FileFailure failure, const char *text, uint64_t sample)
{
    failure.start_text = text;
    failure.start = sample;
    return failure;
}

// The seek's target lives in the status, apart from the failure's start. StartCannotBeReached
// needs both: 66150 / 44100 gives the 1.5 s, and the status gives the sample in "cannot seek to
// sample 66150".
FileFailure seeking_to(FileFailure failure, uint64_t sample)
{
    failure.status.sample = sample;
    return failure;
}

// A rate or channel count of 0 stands for one that is unknown.
FileFailure with_info(FileFailure failure, int rate, int channels, int bits)
{
    failure.info.sample_rate = rate;
    failure.info.channels = channels;
    failure.info.bits_per_sample = bits;
    return failure;
}

// Unlike a start, this time is shown as typed. At 8000 Hz, 0.00001 s is 0.08 of a sample, so it
// falls on sample 0, where the decode starts.
FileFailure until_text(FileFailure failure, const char *text)
{
    failure.until_text = text;
    return failure;
}

// The searched count is printed only for no_streaminfo_in_limit, where 16 << 20 gives the 16777216
// bytes of the line.
FileFailure signature_problem(StreamSignature::Problem problem, size_t searched = 0)
{
    FileFailure unreadable = failure(Kind::signature_unreadable);
    unreadable.header.signature.problem = problem;
    unreadable.header.signature.searched = searched;
    return unreadable;
}

TEST(FileFailureWords, EachKindFromItsValues)
{
    using Problem = StreamSignature::Problem;
    // CutShort checks the seconds to the microsecond: 7311360 / 44100 = 165.790476.
    // StartFoundPastEnd is a stopped decode worded like start_past_end, but its stream length is
    // the position reached, 441000 / 44100 = 10 s, and not the declared 228 s.
    const struct {
        const char *name;
        FileFailure failure;
        const char *words;
    } cases[] = {
        {"NoSuchFile", with_status(failure(Kind::not_opened), ErrorKind::no_such_file, ""), "no such file"},
        {"DepthNotDecoded", with_info(failure(Kind::depth_not_decoded), 44100, 2, 24),
         "cannot decode a sample depth of 24 bits (8 or 16 only)"},
        {"RateUnknown", with_info(failure(Kind::undecodable), 0, 2, 16),
         "cannot decode: the stream's sample rate is unknown"},
        {"ChannelsUnknown", with_info(failure(Kind::undecodable), 44100, 0, 16),
         "cannot decode: the stream's channel count is unknown"},
        {"StartPastEnd", started_at(failure(Kind::start_past_end), "300", 300 * 44100),
         "start 300 s is at or past the end of the stream (228 s)"},
        // A clock time is told as the seconds of its sample.
        {"StartPastEndAsClock", started_at(failure(Kind::start_past_end), "1:00:00", 3600 * 44100),
         "start 3600 s is at or past the end of the stream (228 s)"},
        {"UntilAtStart", until_text(with_info(failure(Kind::until_at_start), 8000, 1, 16), "0.00001"),
         "--until 0.00001 is the same sample as the start at 8000 Hz: nothing to decode"},
        {"CutShort", stopped_at(7311360, ErrorKind::cut_short),
         "decoding stopped before the end of the stream, at sample 7311360 (165.790476 s) of 10054800 "
         "(228 s): the file ends before its declared length"},
        {"DamagedOfUnknownLength", stopped_at(4410, ErrorKind::damaged_data, false),
         "decoding stopped at sample 4410 (0.1 s): damaged FLAC data"},
        {"StartFoundPastEnd", started_at(stopped_at(441000, ErrorKind::past_end), "0:20", 882000),
         "start 20 s is at or past the end of the stream (10 s)"},
        {"StartCannotBeReached",
         seeking_to(started_at(stopped_at(0, ErrorKind::seek_failed), "1.5", 66150), 66150),
         "cannot start at 1.5 s: cannot seek to sample 66150"},
        {"NoAudio", failure(Kind::no_audio), "no audio decoded"},
        {"Md5Mismatch", failure(Kind::md5_mismatch), "MD5 mismatch"},
        {"OutOfMemory", failure(Kind::out_of_memory), "out of memory"},
        {"SignatureBeyondTheLimit", signature_problem(Problem::no_streaminfo_in_limit, 16 << 20),
         "cannot read the MD5 signature: no STREAMINFO block in the stream's first 16777216 bytes"},
        {"SignatureNotRead", signature_problem(Problem::no_streaminfo),
         "cannot read the MD5 signature: no STREAMINFO block in the bytes read"},
        {"SignatureOutOfMemory", signature_problem(Problem::out_of_memory),
         "cannot read the MD5 signature: out of memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string words = file_failure_words(c.failure);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(file_failure_line(c.failure), "bad\\n.flac: " + words);
        // Even the cases caused by a time on the command line, such as UntilAtStart, exit as file
        // errors, because they depend on the stream that was read.
        EXPECT_EQ(file_failure_exit_code(c.failure), kExitFileError);
    }
}

// An -f name no plug-in registered is the command line's mistake: no file
// name, the list to read, exit 2.
TEST(FileFailureWords, UnknownInputFormatIsAUsageError)
{
    // The status's format holds the name that was asked for. The input is still set to the file's
    // name, and the line must leave it out.
    const FileFailure unknown = with_status(failure(Kind::not_opened), ErrorKind::unknown_format, "bogus");
    EXPECT_EQ(file_failure_line(unknown), "unknown input format 'bogus' (plghost formats lists them)");
    EXPECT_EQ(file_failure_exit_code(unknown), kExitUsage);
}

}  // namespace
