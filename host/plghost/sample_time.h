// Sample positions and seconds, in both directions, without the rounding of
// binary floating point.
#ifndef HOST_PLGHOST_SAMPLE_TIME_H
#define HOST_PLGHOST_SAMPLE_TIME_H

#include <stdint.h>

#include <string>

// `samples` at `sample_rate` as seconds, to the microsecond with trailing
// zeros dropped: "30", "0.5", "0.278639". "unknown" when the rate is not
// positive.
std::string seconds_text(uint64_t samples, int sample_rate);

// round(SECONDS × sample_rate), halves up, computed exactly from the decimal
// text (digits, an optional fraction and an optional exponent: "30", "1.25",
// "2.5e1"). Results beyond the 64-bit range saturate. False when the text is
// not such a number, is negative, or the rate is not positive.
bool seconds_to_sample(const std::string &seconds, int sample_rate, uint64_t *sample);

#endif
