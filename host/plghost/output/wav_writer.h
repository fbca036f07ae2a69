// Writes PCM as a RIFF/WAVE file, or as RF64 (EBU Tech 3306) when the data
// outgrows RIFF's 32-bit sizes.
//
// The header goes out before the samples, so its sizes are right from the
// start whenever the data size is known in advance; an output that can seek
// back gets them filled in at the end in any case. An output that cannot
// (a pipe) and a length that is not known leave the sizes at 0xFFFFFFFF, the
// mark of a stream of unknown length. With an unknown length on a seekable
// output, a JUNK chunk holds the place of the ds64 chunk, so that the header
// can turn into RF64 when the data passes 4 GiB.
#ifndef HOST_PLGHOST_WAV_WRITER_H
#define HOST_PLGHOST_WAV_WRITER_H

#include <stdint.h>
#include <stdio.h>

#include <string>

struct WavFormat {
    unsigned channels = 2;
    unsigned sample_rate = 44100;
    // 8 bits: unsigned samples; 16 bits: signed little-endian.
    unsigned bits_per_sample = 16;
    // The speakers, one bit per channel (WAVEFORMATEXTENSIBLE's dwChannelMask);
    // 0: channel_mask(channels), the default for the count.
    uint32_t channel_mask = 0;
};

enum class WavLayout {
    riff,                 // RIFF with the sizes given
    riff_reserving_ds64,  // RIFF with a 28-byte JUNK chunk where ds64 would go
    rf64,                 // RF64: the 64-bit sizes in ds64, 0xFFFFFFFF in the 32-bit fields
    riff_unknown_size,    // RIFF with 0xFFFFFFFF sizes
};

// The longest header wav_header writes, and the data chunk's pad byte.
constexpr uint64_t kMostWavHeaderBytes = 12 + 36 + 48 + 8 + 1;

// The header for `data_size` bytes of samples (without the pad byte).
// More than 2 channels, and 1 or 2 with a mask other than the plain mono or
// stereo one, get WAVE_FORMAT_EXTENSIBLE with the channel mask, as `flac -d`
// writes them.
std::string wav_header(const WavFormat &format, WavLayout layout, uint64_t data_size);

// The largest size a RIFF header tells (0xFFFFFFFF itself means "unknown").
constexpr uint64_t kLargestRiffSize = 0xFFFFFFFEu;

// True when `data_size` bytes of data fit a RIFF header of this layout: the
// data's and the RIFF chunk's sizes at most `largest_riff_size` (a smaller
// one lets a test see the switch to RF64 without writing 4 GiB).
bool fits_riff(const WavFormat &format, WavLayout layout, uint64_t data_size,
               uint64_t largest_riff_size = kLargestRiffSize);

class WavWriter {
public:
    enum class Result { ok, write_error, size_mismatch };

    // `out` stays the caller's; the file begins at its current position.
    // `expected_data_size` is the data's size in bytes when known in advance,
    // else negative; `seekable` says the writer may seek back in `out`.
    // Data past `largest_riff_size` (fits_riff) makes the file RF64.
    WavWriter(FILE *out, const WavFormat &format, int64_t expected_data_size, bool seekable,
              uint64_t largest_riff_size = kLargestRiffSize);

    bool write_header();
    bool write_samples(const uint8_t *bytes, size_t size);
    // Samples the caller wrote into the data chunk itself (at their offsets);
    // finish() then starts at the end of the data.
    void count_samples_written(size_t size) { data_size_ += size; }
    // Pads the data chunk to an even size and, when it can, fills in the
    // sizes. size_mismatch: the data differs from the size announced in a
    // header that cannot be rewritten.
    Result finish();

    uint64_t data_size() const { return data_size_; }
    WavLayout layout() const { return layout_; }

    // The speaker mask `flac -d` writes for FLAC's channel order with 3 to 8
    // channels; 0 for other counts, which get plain PCM headers.
    static uint32_t channel_mask(unsigned channels);

private:
    FILE *out_;
    WavFormat format_;
    int64_t expected_;
    bool seekable_;
    uint64_t largest_riff_size_;
    WavLayout layout_;
    int64_t start_ = -1;
    uint64_t data_size_ = 0;
};

#endif
