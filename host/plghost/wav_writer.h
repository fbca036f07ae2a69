// Writes RIFF/WAVE PCM: a header, the samples as given, and the sizes filled
// in at the end when the stream can seek back (left at their maximum on a pipe).
#ifndef HOST_PLGHOST_WAV_WRITER_H
#define HOST_PLGHOST_WAV_WRITER_H

#include <stdint.h>
#include <stdio.h>

#include <string>

class WavWriter {
public:
    // `out` stays the caller's; the file begins at its current position.
    // Depths of 8 bits take unsigned samples, 16 bits signed little-endian.
    // More than 2 channels get WAVE_FORMAT_EXTENSIBLE with FLAC's channel mask.
    WavWriter(FILE *out, unsigned channels, unsigned sample_rate, unsigned bits_per_sample);

    bool write_header();
    bool write_samples(const uint8_t *bytes, size_t size);
    // Pads the data chunk to an even size and fills in the sizes. False on a
    // write error.
    bool finish();

    // The speaker mask for FLAC's channel order; 0 for 1, 2 or more than 8 channels.
    static uint32_t channel_mask(unsigned channels);

private:
    std::string header(uint32_t riff_size, uint32_t data_size) const;
    bool extensible() const { return channels_ > 2; }

    FILE *out_;
    unsigned channels_;
    unsigned sample_rate_;
    unsigned bits_per_sample_;
    int64_t start_;  // -1 when the stream cannot tell (a pipe)
    uint64_t data_size_ = 0;
};

#endif
