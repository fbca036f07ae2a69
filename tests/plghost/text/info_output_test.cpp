// info's table and JSON from values: what they say of a stream's depth and
// its length.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "info_output.h"

namespace {

host_session::StreamInfo stream(int bits_per_sample, uint64_t total_samples, int sample_rate)
{
    host_session::StreamInfo info;
    info.format_name = "flac_decore";
    info.sample_rate = sample_rate;
    info.channels = 2;
    info.bits_per_sample = bits_per_sample;
    info.total_known = true;
    info.total_samples = total_samples;
    // The host's figure, cut down to the microsecond as the runtime has it.
    info.duration_us = static_cast<int64_t>(total_samples * 1000000 / static_cast<uint64_t>(sample_rate));
    return info;
}

std::string table_row(const std::vector<std::string> &lines, const std::string &name)
{
    for (const std::string &line : lines) {
        if (line.rfind(name + " ", 0) == 0)
            return line;
    }
    return std::string();
}

// Only 8 and 16 bits become PCM: info says so of any other depth, in the
// table's row and in the JSON's depth_decoded, before decode or test is run.
TEST(InfoOutput, SaysWhetherThePlugInDecodesTheDepth)
{
    const struct {
        int bits;
        const char *row;
        nlohmann::json decoded;
    } cases[] = {
        {8, "bits per sample  8", true},
        {16, "bits per sample  16", true},
        {12, "bits per sample  12 (not decodable: the plug-in decodes 8 and 16)", false},
        {24, "bits per sample  24 (not decodable: the plug-in decodes 8 and 16)", false},
        {32, "bits per sample  32 (not decodable: the plug-in decodes 8 and 16)", false},
        {0, "bits per sample  unknown", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        const host_session::StreamInfo info = stream(c.bits, 44100, 44100);
        EXPECT_EQ(table_row(info_table_lines("a.flac", info, FlacMetadata()), "bits per sample"), c.row);
        const nlohmann::json json = nlohmann::json::parse(info_json_line("a.flac", info, FlacMetadata()));
        EXPECT_EQ(json["depth_decoded"], c.decoded);
        EXPECT_EQ(json["bits_per_sample"], c.bits) << "the depth's own key stays as it was";
    }
}

// duration_us is the table's seconds in microseconds: rounded to the
// nearest, halves up, where the host's figure is cut down.
TEST(InfoOutput, DurationInMicrosecondsRoundsAsTheTable)
{
    const struct {
        uint64_t samples;
        int rate;
        const char *table_seconds;
        int64_t microseconds;
    } cases[] = {
        {221623, 44100, "5.025465 s", 5025465},  // 5025464.85...
        {66150, 44100, "1.5 s", 1500000},
        {1, 44100, "0.000023 s", 23},               // 22.67...
        {1, 2000000, "0.000001 s", 1},              // a half rounds up
        {1234567, 48000, "25.720146 s", 25720146},  // 25720145.83...
        {3, 192000, "0.000016 s", 16},              // 15.625
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.samples);
        const host_session::StreamInfo info = stream(16, c.samples, c.rate);
        const std::string row = table_row(info_table_lines("a.flac", info, FlacMetadata()), "duration");
        EXPECT_EQ(row.rfind(std::string("duration         ") + c.table_seconds + " (", 0), 0u) << row;
        const nlohmann::json json = nlohmann::json::parse(info_json_line("a.flac", info, FlacMetadata()));
        EXPECT_EQ(json["duration_us"], c.microseconds);
    }
    // Without a sample count the host's own figure is all there is.
    host_session::StreamInfo no_total = stream(16, 221623, 44100);
    no_total.total_known = false;
    EXPECT_EQ(nlohmann::json::parse(info_json_line("a.flac", no_total, FlacMetadata()))["duration_us"],
              no_total.duration_us);
}

}  // namespace
