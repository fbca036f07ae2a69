// Times with ffmpeg's duration units (90s, 5000ms, 90500us), read as
// exactly as plain seconds: the other forms are plghost_parts_test's.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "sample_time.h"

namespace {

TEST(DurationUnits, ReadExactlyIntoTheirSample)
{
    const struct {
        const char *text;
        int rate;
        uint64_t sample;
        const char *same_as;  // the time in plain seconds
    } cases[] = {
        {"5000ms", 44100, 220500, "5"},
        {"90s", 44100, 3969000, "90"},
        {"90500us", 44100, 3991, "0.0905"},  // 3991.05
        {"90500ms", 44100, 3991050, "90.5"},
        {"1.5ms", 44100, 66, "0.0015"},  // 66.15
        {"2.5e1s", 44100, 1102500, "25"},
        {"1e3ms", 44100, 44100, "1"},
        {"0ms", 44100, 0, "0"},
        {"0.000us", 44100, 0, "0"},
        {"62.5us", 8000, 1, "0.0000625"},  // half a sample rounds up
        {"62.4999us", 8000, 0, "0.0000624999"},
        {"0.5us", 384000, 0, "0.0000005"},                 // 0.192
        {"1302.083334us", 384000, 500, "0.001302083334"},  // 500.0000002
        {"018446744073709551600s", 1, 18446744073709551600u, "18446744073709551600"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ExactTime time, plain;
        ASSERT_TRUE(parse_time(c.text, &time));
        ASSERT_TRUE(parse_time(c.same_as, &plain));
        EXPECT_EQ(time_to_sample(time, c.rate), c.sample);
        EXPECT_TRUE(at_or_before(time, plain) && at_or_before(plain, time)) << "not the time " << c.same_as;
    }
}

// A unit follows seconds, as in ffmpeg: never a clock time, a sign or a
// space, and only the three units spelt as ffmpeg spells them.
TEST(DurationUnits, OnlyAfterSecondsAndOnlyTheirOwn)
{
    for (const char *text :
         {"ms",   "s",    "us",  ".s", "5 ms",  "5ms ",     "5MS", "5Us",  "5m", "5h",  "5min", "5sec",
          "5mss", "5sms", "5ss", "s5", "1:30s", "0:01.5ms", "-5s", "-5ms", "5e", "5es", "5ns",  "5µs"}) {
        ExactTime time;
        EXPECT_FALSE(parse_time(text, &time)) << "'" << text << "'";
    }
}

}  // namespace
