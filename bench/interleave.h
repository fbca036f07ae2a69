// A decoded FLAC frame interleaved as the plug-in hands its PCM out:
// 16-bit signed little-endian or 8-bit unsigned, whatever the host's order.
#ifndef BENCH_INTERLEAVE_H
#define BENCH_INTERLEAVE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <FLAC/format.h>

// Written bytewise, so the output is the same on any host; compilers make
// this one 16-bit store on a little-endian one.
inline void put_little_endian(uint8_t *out, FLAC__int32 sample)
{
    out[0] = static_cast<uint8_t>(sample & 0xFF);
    out[1] = static_cast<uint8_t>((static_cast<uint32_t>(sample) >> 8) & 0xFF);
}

// Fills `pcm` with `frame`'s samples; false for a depth other than 8 or 16.
inline bool interleave(const FLAC__Frame *frame, const FLAC__int32 *const buffer[], std::vector<uint8_t> &pcm)
{
    const unsigned channels = frame->header.channels;
    const size_t samples = frame->header.blocksize;
    const unsigned bits = frame->header.bits_per_sample;
    if (bits == 16) {
        pcm.resize(2 * samples * channels);
        uint8_t *out = pcm.data();
        if (channels == 2) {
            const FLAC__int32 *left = buffer[0];
            const FLAC__int32 *right = buffer[1];
            for (size_t i = 0; i < samples; ++i) {
                put_little_endian(out + 4 * i, left[i]);
                put_little_endian(out + 4 * i + 2, right[i]);
            }
        } else {
            for (size_t i = 0; i < samples; ++i)
                for (unsigned c = 0; c < channels; ++c)
                    put_little_endian(out + 2 * (i * channels + c), buffer[c][i]);
        }
        return true;
    }
    if (bits == 8) {
        pcm.resize(samples * channels);
        for (size_t i = 0; i < samples; ++i)
            for (unsigned c = 0; c < channels; ++c)
                pcm[i * channels + c] = static_cast<uint8_t>(buffer[c][i] + 128);
        return true;
    }
    return false;
}

#endif
