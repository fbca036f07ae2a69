// Writes the whole-process benchmark's inputs: 16-bit stereo 44.1 kHz FLAC
// files of synthesised music (chords, bass, a melody and drums over a noise
// floor, in sections of changing loudness), encoded as the flac tool does by
// default: level 5, 4096-sample blocks, MD5 signature, a seek point every 10 s,
// tags and 8 KiB of padding. The noise floor keeps the residuals, and so the
// compression ratio (about 0.66, some 930 kbit/s) and the decoding work, near
// those of recorded music; pure tones would compress far better and decode
// faster than real files. Peaks reach about -2 dBFS, the RMS about -20 dBFS.
//
// Three 30-minute streams show what a segmented decode does with a stream's
// wrong promises: a clean one, one whose SEEKTABLE sample numbers are 7 s
// too high (as a tool with a wrong offset writes them), and one encoded in
// 16384-sample blocks whose STREAMINFO declares blocks of 4096.
//
//   make_bench_streams DIR      long-07min.flac, long-56min.flac, album/01..08.flac,
//                               faults/clean-30min.flac, faults/shifted-seektable-30min.flac,
//                               faults/small-max-block-30min.flac
//   make_bench_streams --version
//
// Output is deterministic. DIR/.complete holds the version line once all
// files are written, so a caller can tell a finished set from a broken one.
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

namespace {

const char kVersion[] = "make_bench_streams 2";
constexpr unsigned kRate = 44100;

struct Plan {
    std::string name;
    unsigned seconds;
    uint32_t seed;
    std::string title;
    int track;  // 0: not part of the album
    unsigned blocksize = 4096;
    uint64_t seek_point_shift = 0;    // added to every seek point's sample number
    unsigned declared_max_block = 0;  // STREAMINFO's min and max block size, when set
};

std::vector<Plan> plans()
{
    std::vector<Plan> list = {{"long-07min.flac", 7 * 60, 7, "Seven minutes", 0},
                              {"long-56min.flac", 56 * 60, 56, "Fifty-six minutes", 0},
                              {"faults/clean-30min.flac", 30 * 60, 30, "Thirty minutes", 0}};
    Plan shifted = list.back();
    shifted.name = "faults/shifted-seektable-30min.flac";
    shifted.seek_point_shift = 7 * kRate;
    Plan small_max_block = list.back();
    small_max_block.name = "faults/small-max-block-30min.flac";
    small_max_block.blocksize = 16384;
    small_max_block.declared_max_block = 4096;
    list.push_back(shifted);
    list.push_back(small_max_block);
    const unsigned album_seconds[8] = {241, 228, 256, 219, 247, 262, 233, 250};
    for (int track = 1; track <= 8; ++track) {
        char name[32];
        snprintf(name, sizeof name, "album/%02d.flac", track);
        list.push_back({name, album_seconds[track - 1], static_cast<uint32_t>(100 + track),
                        "Track " + std::to_string(track), track});
    }
    return list;
}

// xorshift64*: the same sequence on every platform, unlike the standard
// library's distributions.
class Random {
public:
    // Adding 1 keeps seed 0 from giving the state 0, which the shifts and xors of next() could
    // never leave.
    explicit Random(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dull;
    }
    // Uniform in [-1, 1).
    float signed_unit()
    {
        return static_cast<float>(static_cast<int64_t>(next()) * (1.0 / 9223372036854775808.0));
    }
    float unit() { return 0.5f * (signed_unit() + 1.0f); }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

private:
    uint64_t state_;
};

// Table has one entry more: the last repeats the first, up to rounding, so that interpolating past
// index 4095 needs no wrap-around.
constexpr unsigned kTableSize = 4096;
using Table = std::array<float, kTableSize + 1>;

// One period of a tone with the given harmonic amplitudes, peak about 1.
Table make_table(const std::vector<float> &harmonics)
{
    Table table{};
    float peak = 0;
    for (unsigned i = 0; i <= kTableSize; ++i) {
        double value = 0;
        for (size_t k = 0; k < harmonics.size(); ++k)
            value += harmonics[k] * sin(2 * M_PI * static_cast<double>(k + 1) * i / kTableSize);
        table[i] = static_cast<float>(value);
        peak = std::max(peak, fabsf(table[i]));
    }
    for (float &value : table)
        value /= peak;
    return table;
}

const Table &bass_table()
{
    // Built on first use. C++ lets one thread build it while others wait, which matters because
    // several songs may render at once.
    static const Table table = make_table({1.0f, 0.6f, 0.3f, 0.15f});
    return table;
}
const Table &pad_table()
{
    static const Table table = make_table({1.0f, 0.35f, 0.2f, 0.12f, 0.08f, 0.05f, 0.03f, 0.02f});
    return table;
}
const Table &lead_table()
{
    static const Table table = make_table({1.0f, 0.0f, 0.33f, 0.0f, 0.2f, 0.0f, 0.14f, 0.0f, 0.11f});
    return table;
}

// Multiplying by this each sample leaves 1/e, about 37 %, after the given time: 0.004 s is some
// 176 samples and gives about 0.9943.
float decay_per_sample(double seconds)
{
    return static_cast<float>(exp(-1.0 / (seconds * kRate)));
}

// Equal temperament around A at 440 Hz: note 69 gives 440, and 57, an octave lower, gives 220.
double note_frequency(int midi)
{
    return 440.0 * pow(2.0, (midi - 69) / 12.0);
}

// A wavetable note with a short attack and an exponential decay, detuned a
// little between the channels so that left and right are not copies.
struct Voice {
    const Table *table = nullptr;
    double phase[2] = {0, 0};
    double step[2] = {0, 0};
    float level = 0, decay = 1, attack = 0, attack_decay = 1;
    float pan[2] = {0.7f, 0.7f};

    // Restarts the note without resetting phase, so the wave goes on from where it stood. position
    // runs from -1 (left) to 1 (right); the squares of the two pan factors add up to 1, which
    // keeps the power the same wherever the note sits. 0 gives 0.707 on both sides.
    void start(const Table &wave, double frequency, float peak, double decay_seconds, float position)
    {
        table = &wave;
        step[0] = frequency / kRate;
        step[1] = frequency * 1.0007 / kRate;
        level = peak;
        decay = decay_per_sample(decay_seconds);
        attack = 1;
        attack_decay = decay_per_sample(0.004);
        pan[0] = sqrtf(0.5f * (1 - position));
        pan[1] = sqrtf(0.5f * (1 + position));
    }

    void add(float &left, float &right)
    {
        // A note counts as over below a level of 1e-5, which at a scale of 16000 is 0.16 of one
        // 16-bit step, and costs no further work.
        if (!table || level < 1e-5f)
            return;
        // attack falls from 1 towards 0, so the envelope climbs from 0 and the new note fades in
        // within milliseconds.
        const float envelope = level * (1 - attack);
        level *= decay;
        attack *= attack_decay;
        for (int c = 0; c < 2; ++c) {
            const double position = phase[c] * kTableSize;
            const unsigned index = static_cast<unsigned>(position);
            const float fraction = static_cast<float>(position - index);
            const float value = (*table)[index] + ((*table)[index + 1] - (*table)[index]) * fraction;
            (c == 0 ? left : right) += value * envelope * pan[c];
            phase[c] += step[c];
            // One subtraction is enough as long as the frequency is below the sample rate, so that
            // step stays under 1.
            if (phase[c] >= 1)
                phase[c] -= 1;
        }
    }
};

// A decaying noise burst (hi-hat, snare) or a falling sine (kick drum).
struct Drum {
    float level = 0, decay = 1;
    float tone_phase = 0, tone_step = 0, tone_fall = 1, noise_share = 1;
    float previous = 0;

    // noise is the share of noise against tone; at 1 the frequency has no effect. The pitch falls
    // to 1/e in 0.25 s, so a 70 Hz kick is near 26 Hz by then.
    void start(float peak, double decay_seconds, float noise, float frequency = 0)
    {
        level = peak;
        decay = decay_per_sample(decay_seconds);
        noise_share = noise;
        tone_phase = 0;
        tone_step = frequency / kRate;
        tone_fall = decay_per_sample(0.25);
    }

    float next(Random &random)
    {
        // A silent drum draws no random number, so changing a drum's level or decay shifts the
        // random sequence for the rest of the song.
        if (level < 1e-5f)
            return 0;
        const float white = random.signed_unit();
        const float bright = white - previous;  // a first difference: the energy up high
        previous = white;
        const float tone = sinf(2 * static_cast<float>(M_PI) * tone_phase);
        tone_phase += tone_step;
        if (tone_phase >= 1)
            tone_phase -= 1;
        tone_step *= tone_fall;
        const float value = level * (noise_share * bright + (1 - noise_share) * tone);
        level *= decay;
        return value;
    }
};

class Song {
public:
    explicit Song(uint32_t seed) : random_(seed)
    {
        // 92 to 131 beats a minute; 120 would give beats of 22050 samples. Reordering these draws
        // would change the song a seed stands for.
        const unsigned bpm = 92 + random_.below(40);
        beat_ = kRate * 60 / bpm;
        root_ = 45 + static_cast<int>(random_.below(8));
        progression_ = random_.below(3);
        noise_left_ = noise_right_ = 0;
    }

    // Fills `pcm` with `frames` interleaved stereo samples.
    void render(int32_t *pcm, size_t frames)
    {
        // position_ carries on between calls, so the song does not depend on the chunk size.
        for (size_t i = 0; i < frames; ++i, ++position_) {
            const uint64_t in_beat = position_ % beat_;
            if (in_beat == 0)
                on_beat(position_ / beat_);
            else if (in_beat == beat_ / 2)
                on_half_beat();
            float left = 0, right = 0;
            for (Voice &voice : voices_)
                voice.add(left, right);
            const float hat = hat_.next(random_);
            const float snare = snare_.next(random_);
            const float kick = kick_.next(random_);
            left += 0.8f * hat + snare + kick;
            right += hat + 0.8f * snare + kick;

            // The floor: low-passed noise, partly shared by both channels.
            const float shared = random_.signed_unit();
            noise_left_ += 0.35f * ((shared + random_.signed_unit()) - noise_left_);
            noise_right_ += 0.35f * ((shared + random_.signed_unit()) - noise_right_);
            // Approaches the target over about 50000 samples, a little more than a second, so a
            // new section swells or fades instead of jumping.
            gain_ += (target_gain_ - gain_) * 2e-5f;
            const float scale = 16000.0f * gain_;
            // The floor is added after the gain, so it stays equally loud in quiet sections.
            pcm[2 * i] = clip(left * scale + noise_left_ * kNoiseFloor);
            pcm[2 * i + 1] = clip(right * scale + noise_right_ * kNoiseFloor);
        }
    }

private:
    static constexpr float kNoiseFloor = 450.0f;

    static int32_t clip(float value)
    {
        // The encoder is set to 16 bits, so peaks are held at -32768 and 32767 rather than
        // wrapped.
        const long rounded = lrintf(value);
        return static_cast<int32_t>(std::min(32767L, std::max(-32768L, rounded)));
    }

    int scale_note(int degree) const
    {
        static const int minor[7] = {0, 2, 3, 5, 7, 8, 10};
        // Rounds down for negative degrees too, so the index into minor stays 0 to 6: degree 9 is
        // octave 1, step 2, root_ + 15; degree -1 is octave -1, step 6, root_ - 2.
        const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        return root_ + 12 * octave + minor[degree - 7 * octave];
    }

    void on_beat(uint64_t beat)
    {
        static const int progressions[3][4] = {{0, 5, 2, 6}, {0, 3, 4, 0}, {0, 6, 5, 4}};
        const uint64_t bar = beat / 4;
        const int chord = progressions[progression_][bar % 4];
        if (beat % 4 == 0) {
            // Every second scale note from the chord's root makes a triad: chord 0 takes degrees
            // 0, 2 and 4, or root_ plus 0, 3 and 7 semitones, all raised an octave and spread from
            // left to right.
            for (int n = 0; n < 3; ++n)
                voices_[n].start(pad_table(), note_frequency(scale_note(chord + 2 * n) + 12), 0.22f, 2.5,
                                 -0.6f + 0.6f * n);
            // A new loudness from 0.45 to about 1.0 every 32 beats; gain_ follows slowly.
            if (bar % 8 == 0)
                target_gain_ = 0.45f + 0.55f * random_.unit();
        }
        voices_[3].start(bass_table(), note_frequency(scale_note(chord) - 12), 0.55f, 0.35, 0.0f);
        if (beat % 2 == 0)
            kick_.start(0.9f, 0.15, 0.1f, 70.0f);
        else
            snare_.start(0.35f, 0.09, 0.7f, 190.0f);
        // A beat also carries what a half beat does, so the hat sounds twice per beat.
        on_half_beat();
    }

    void on_half_beat()
    {
        hat_.start(0.12f, 0.03, 1.0f);
        if (random_.below(10) < 6) {
            // The two lead voices take turns, so a new note leaves the one before it to ring out.
            Voice &lead = voices_[4 + next_lead_];
            next_lead_ = (next_lead_ + 1) % 2;
            lead.start(lead_table(), note_frequency(scale_note(7 + static_cast<int>(random_.below(9))) + 12),
                       0.3f, 0.3, random_.signed_unit() * 0.5f);
        }
    }

    Random random_;
    uint64_t beat_ = 1;
    uint64_t position_ = 0;
    int root_ = 45;
    unsigned progression_ = 0;
    Voice voices_[6];  // three pad notes, bass, two lead notes that overlap
    unsigned next_lead_ = 0;
    Drum hat_, snare_, kick_;
    float noise_left_, noise_right_;
    float gain_ = 0.7f, target_gain_ = 0.7f;
};

// Rewrites the metadata of the finished stream at `path` with the plan's
// wrong seek points and block size; the frames stay as encoded.
bool break_promises(const Plan &plan, const std::string &path)
{
    FLAC::Metadata::Chain chain;
    if (!chain.read(path.c_str())) {
        fprintf(stderr, "make_bench_streams: %s: cannot read its metadata back\n", path.c_str());
        return false;
    }
    FLAC::Metadata::Iterator block;
    block.init(chain);
    do {
        // The wrapper is ours; what it edits is the chain's.
        const std::unique_ptr<FLAC::Metadata::Prototype> wrapper(block.get_block());
        if (block.get_block_type() == FLAC__METADATA_TYPE_STREAMINFO && plan.declared_max_block != 0) {
            auto *info = static_cast<FLAC::Metadata::StreamInfo *>(wrapper.get());
            info->set_min_blocksize(plan.declared_max_block);
            info->set_max_blocksize(plan.declared_max_block);
        } else if (block.get_block_type() == FLAC__METADATA_TYPE_SEEKTABLE && plan.seek_point_shift != 0) {
            auto *table = static_cast<FLAC::Metadata::SeekTable *>(wrapper.get());
            for (unsigned i = 0; i < table->get_num_points(); ++i) {
                FLAC__StreamMetadata_SeekPoint point = table->get_point(i);
                if (point.sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER)
                    point.sample_number += plan.seek_point_shift;
                table->set_point(i, point);
            }
        }
    } while (block.next());
    if (!chain.write(true, true)) {
        fprintf(stderr, "make_bench_streams: %s: cannot write its metadata: %s\n", path.c_str(),
                chain.status().as_cstring());
        return false;
    }
    return true;
}

bool encode(const Plan &plan, const std::string &path)
{
    const uint64_t samples = static_cast<uint64_t>(plan.seconds) * kRate;
    FLAC::Encoder::File encoder;
    bool ok = encoder.set_channels(2) && encoder.set_bits_per_sample(16) && encoder.set_sample_rate(kRate) &&
              encoder.set_compression_level(5) && encoder.set_blocksize(plan.blocksize) &&
              // Blocks over 4608 samples at 44.1 kHz leave the streamable subset.
              encoder.set_streamable_subset(plan.blocksize <= 4608) &&
              encoder.set_total_samples_estimate(samples);

    FLAC::Metadata::VorbisComment tags;
    const std::string entries[] = {"TITLE=" + plan.title, "ARTIST=Bench synthesiser",
                                   "ALBUM=" + std::string(plan.track ? "Eight tracks" : "Long streams"),
                                   "DATE=2026", "TRACKNUMBER=" + std::to_string(plan.track ? plan.track : 1)};
    for (const std::string &entry : entries)
        tags.append_comment(FLAC::Metadata::VorbisComment::Entry(entry.c_str(), entry.size()));
    FLAC::Metadata::SeekTable seek_table;
    seek_table.template_append_spaced_points_by_samples(10 * kRate, samples);
    seek_table.template_sort(true);
    FLAC::Metadata::Padding padding;
    padding.set_length(8192);
    FLAC::Metadata::Prototype *blocks[] = {&tags, &seek_table, &padding};
    ok = ok && encoder.set_metadata(blocks, 3);
    if (!ok || encoder.init(path.c_str()) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        fprintf(stderr, "make_bench_streams: %s: encoder refused: %s\n", path.c_str(),
                encoder.get_state().as_cstring());
        return false;
    }
    Song song(plan.seed);
    constexpr size_t kChunk = 8192;
    std::vector<int32_t> pcm(kChunk * 2);
    for (uint64_t done = 0; done < samples;) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(kChunk, samples - done));
        song.render(pcm.data(), now);
        if (!encoder.process_interleaved(pcm.data(), static_cast<uint32_t>(now))) {
            fprintf(stderr, "make_bench_streams: %s: %s\n", path.c_str(), encoder.get_state().as_cstring());
            return false;
        }
        done += now;
    }
    if (!encoder.finish()) {
        fprintf(stderr, "make_bench_streams: %s: finishing failed\n", path.c_str());
        return false;
    }
    return plan.seek_point_shift == 0 && plan.declared_max_block == 0 ? true : break_promises(plan, path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n", kVersion);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: %s DIR | --version\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string complete = dir + "/.complete";
    remove(complete.c_str());
    if ((mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) ||
        (mkdir((dir + "/album").c_str(), 0777) != 0 && errno != EEXIST) ||
        (mkdir((dir + "/faults").c_str(), 0777) != 0 && errno != EEXIST)) {
        fprintf(stderr, "make_bench_streams: cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }

    std::vector<Plan> work = plans();
    std::sort(work.begin(), work.end(), [](const Plan &a, const Plan &b) { return a.seconds > b.seconds; });
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < work.size();) {
                const std::string path = dir + "/" + work[i].name;
                const std::string partial = path + ".part";
                if (!encode(work[i], partial) || rename(partial.c_str(), path.c_str()) != 0) {
                    remove(partial.c_str());
                    failed = true;
                }
            }
        });
    for (std::thread &thread : pool)
        thread.join();
    if (failed)
        return 1;
    FILE *stamp = fopen(complete.c_str(), "w");
    if (!stamp || fprintf(stamp, "%s\n", kVersion) < 0 || fclose(stamp) != 0) {
        fprintf(stderr, "make_bench_streams: cannot write %s\n", complete.c_str());
        return 1;
    }
    return 0;
}
