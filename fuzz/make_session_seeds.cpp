// Writes fuzz_session's seeds: every file of the given folders behind each
// of a few scripts that reach the session's paths (seeks forward and back,
// past the end, over a pipe, short reads, false sizes).
//   make_session_seeds OUT_DIR IN_DIR...
#include <stdio.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session_script.h"

namespace {

using fuzz_session::Script;
using fuzz_session::SizeAnswer;
using fuzz_session::Step;

// Half of a stream's length: fractions count in 1/2^24, so 1 << 24 would be the whole and no
// longer fits a step.
constexpr uint32_t kHalf = 1u << 23;

Step reads(uint32_t count)
{
    return {Step::read, count, false};
}
Step seek_to_fraction(uint32_t fraction)
{
    return {Step::seek, fraction, true};
}
Step seek_to_sample(uint32_t sample)
{
    return {Step::seek, sample, false};
}

// The name becomes the ending of the seed's file name, so it must differ between scripts or one
// seed would overwrite another.
struct NamedScript {
    const char *name;
    Script script;
};

std::vector<NamedScript> seed_scripts()
{
    std::vector<NamedScript> scripts;
    Script plain;
    // Goes forward to the middle, back to a tenth (kHalf / 5), then to sample 16,777,215, the
    // highest a step can hold and past the end of any shorter stream. The return to sample 0
    // before draining makes the last step read the stream from its start.
    plain.steps = {reads(4),
                   seek_to_fraction(kHalf),
                   reads(2),
                   seek_to_fraction(kHalf / 5),
                   reads(2),
                   seek_to_sample(0xffffff),
                   reads(1),
                   seek_to_sample(0),
                   reads(fuzz_session::kDrain)};
    scripts.push_back({"plain", plain});

    Script pipe;
    pipe.streamed = true;
    pipe.max_read = 4096;
    // Asks for three quarters of the length and then for one quarter, so the second seek points
    // backwards on an input that cannot go back.
    pipe.steps = {reads(2), seek_to_fraction(kHalf + kHalf / 2), reads(1), seek_to_fraction(kHalf / 2),
                  reads(1)};
    scripts.push_back({"pipe", pipe});

    Script unknown_size;
    unknown_size.size_answer = SizeAnswer::unknown;
    unknown_size.force_format = true;
    // Reads this short split the stream's headers and frames over many protocol calls.
    unknown_size.max_read = 7;
    unknown_size.steps = {reads(3), seek_to_fraction(kHalf / 2), reads(2), seek_to_sample(1), reads(1)};
    scripts.push_back({"unknown-size", unknown_size});

    Script larger;
    larger.size_answer = SizeAnswer::larger;
    // Makes the reported size 196,609 bytes too large: 1 + 3 × 65,536.
    larger.size_byte = 3;
    larger.max_read = 768;
    // The first target is nine tenths of the length, reached before anything has been read; kHalf
    // * 4 is 2^25, so the product stays within 32 bits.
    larger.steps = {seek_to_fraction(kHalf + kHalf * 4 / 5), reads(2), seek_to_sample(0), reads(1)};
    scripts.push_back({"larger", larger});

    // Whole reads: the seek over a size too small ends (with short reads it
    // may not, which the fuzzer is left to find).
    Script smaller;
    smaller.size_answer = SizeAnswer::smaller;
    // 128 / 256 reports half of the real size. The seeks below go to eight tenths and then two
    // tenths of the length, one on each side of that point if samples are spread evenly over the
    // bytes.
    smaller.size_byte = 128;
    smaller.steps = {seek_to_fraction(kHalf * 8 / 5), reads(2), seek_to_fraction(kHalf * 2 / 5), reads(2)};
    scripts.push_back({"smaller", smaller});
    return scripts;
}

std::vector<char> file_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script must come first, because parse_input takes the first byte as its length. The answer
// is false if opening the file or either write has set the stream's error state.
bool write_seed(const std::filesystem::path &path, const std::vector<uint8_t> &script,
                const std::vector<char> &stream)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(script.data()), static_cast<std::streamsize>(script.size()));
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT_DIR IN_DIR...\n", argv[0]);
        return 2;
    }
    // The filesystem calls and encode_script report failure by throwing; the handler turns that
    // into a message and exit code 1, while 2 is kept for wrong usage.
    try {
        const std::filesystem::path out_dir = argv[1];
        std::filesystem::create_directories(out_dir);
        const std::vector<NamedScript> scripts = seed_scripts();
        for (int i = 2; i < argc; ++i) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                // Subfolders are not entered, and the extension must match in case.
                if (!entry.is_regular_file() || entry.path().extension() != ".flac")
                    continue;
                const std::vector<char> stream = file_bytes(entry.path());
                for (const NamedScript &named : scripts) {
                    // Song.flac under the script "plain" becomes Song.plain. Files with the same
                    // stem in two input folders share their seed names, and the one written later
                    // replaces the earlier.
                    const std::string name = entry.path().stem().string() + "." + named.name;
                    if (!write_seed(out_dir / name, fuzz_session::encode_script(named.script), stream)) {
                        fprintf(stderr, "make_session_seeds: cannot write %s\n", (out_dir / name).c_str());
                        return 1;
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "make_session_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
