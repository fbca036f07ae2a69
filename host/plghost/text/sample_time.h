// Sample positions and times, in both directions, without the rounding of
// binary floating point.
#ifndef HOST_PLGHOST_SAMPLE_TIME_H
#define HOST_PLGHOST_SAMPLE_TIME_H

#include <stdint.h>

#include <string>

// `samples` at `sample_rate` as seconds, to the microsecond with trailing
// zeros dropped: "30", "0.5", "0.278639". "unknown" when the rate is not
// positive.
std::string seconds_text(uint64_t samples, int sample_rate);

// A time as given on the command line, kept exactly: mantissa × 10^exponent
// seconds, with up to 19 significant digits (later ones are dropped).
struct ExactTime {
    uint64_t mantissa = 0;
    long exponent = 0;
};

// The forms parse_time reads, for messages.
constexpr char kTimeForms[] =
    "seconds (90, 1.5, 90s, 5000ms, 90500us) or [[h:]mm:]ss[.frac] (1:30, 0:01.5, 1:00:00)";

// Reads seconds ("90", "1.5", "2.5e1"), seconds with one of ffmpeg's
// duration units ("90s", "5000ms", "90500us", "1.5ms") or [[h:]mm:]ss[.frac]
// ("1:30", "0:01.5", "1:00:00"; minutes and seconds below 60 after a
// colon). False when the text is none of these, or is negative.
bool parse_time(const std::string &text, ExactTime *time);

// round(time × sample_rate), halves up, exact. Results beyond the 64-bit
// range saturate. `sample_rate` is positive.
uint64_t time_to_sample(const ExactTime &time, int sample_rate);

// Whether `a` is at or before `b`.
bool at_or_before(const ExactTime &a, const ExactTime &b);

// `milliseconds` as h:mm:ss.fff ("0:03:25.120").
std::string clock_text(uint64_t milliseconds);
// `seconds` to the nearest second, as m:ss below an hour ("0:06") and
// h:mm:ss from one ("1:59:53").
std::string rounded_clock_text(double seconds);

#endif
