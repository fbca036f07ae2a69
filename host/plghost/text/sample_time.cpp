#include "sample_time.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "mul_div.h"

namespace {

// Digits kept of a long mantissa: 19 fit in 64 bits, and a rate of at most
// 2^31 keeps their product below 2^95.
constexpr int kMantissaDigits = 19;

// 10^exponent for an exponent of at most 19, the largest power in 64 bits.
uint64_t power_of_ten(int exponent)
{
    uint64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// a × b, or false when the product exceeds 64 bits.
bool multiplied(uint64_t a, uint64_t b, uint64_t *product)
{
    return portable::mul_div_u64(a, b, 1, portable::Rounding::toward_zero, product);
}

bool all_digits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Digits, an optional fraction and an optional exponent: "30", "1.25", "2.5e1".
bool parse_seconds(const std::string &seconds, ExactTime *time)
{
    uint64_t mantissa = 0;
    int kept = 0;
    long exponent = 0;
    bool any_digit = false, fraction = false;
    size_t at = 0;
    if (at < seconds.size() && seconds[at] == '+')
        ++at;
    for (; at < seconds.size(); ++at) {
        const char c = seconds[at];
        if (c == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        any_digit = true;
        if (mantissa == 0 && c == '0') {
            if (fraction)
                --exponent;
            continue;
        }
        if (kept < kMantissaDigits) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++kept;
            if (fraction)
                --exponent;
        } else if (!fraction) {
            ++exponent;  // a digit beyond the kept ones, before the point
        }
    }
    if (!any_digit)
        return false;
    if (at < seconds.size() && (seconds[at] == 'e' || seconds[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < seconds.size() && (seconds[at] == '+' || seconds[at] == '-'))
            negative = seconds[at++] == '-';
        if (at == seconds.size())
            return false;
        long stated = 0;
        for (; at < seconds.size(); ++at) {
            if (seconds[at] < '0' || seconds[at] > '9')
                return false;
            if (stated < 100000)
                stated = stated * 10 + (seconds[at] - '0');
        }
        exponent += negative ? -stated : stated;
    }
    if (at != seconds.size())
        return false;
    time->mantissa = mantissa;
    time->exponent = mantissa == 0 ? 0 : exponent;
    return true;
}

// [h:]mm:ss[.frac], read as the seconds it adds up to.
bool parse_clock(const std::string &text, ExactTime *time)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        fields.push_back(text.substr(from, colon - from));
    fields.push_back(text.substr(from));
    if (fields.size() > 3)
        return false;
    std::string &last = fields.back();
    const size_t point = last.find('.');
    const std::string whole_seconds = last.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : last.substr(point + 1);
    if (!all_digits(whole_seconds) || whole_seconds.size() > 2 || std::stoi(whole_seconds) >= 60)
        return false;
    if (point != std::string::npos && !all_digits(fraction))
        return false;
    uint64_t whole = static_cast<uint64_t>(std::stoi(whole_seconds));
    bool beyond_64_bits = false;
    uint64_t unit = 1;
    for (size_t i = fields.size() - 1; i-- > 0;) {
        const std::string &field = fields[i];
        unit *= 60;
        const bool leading = i == 0;
        if (!all_digits(field) || (!leading && (field.size() > 2 || std::stoi(field) >= 60)))
            return false;
        // A leading field too long for 64 bits saturates as a long number would.
        const uint64_t value = field.size() > 19 ? UINT64_MAX : std::stoull(field);
        uint64_t seconds;
        if (!multiplied(value, unit, &seconds) || seconds > UINT64_MAX - whole)
            beyond_64_bits = true;
        else
            whole += seconds;
    }
    const std::string seconds = beyond_64_bits ? "1e30" : std::to_string(whole) + "." + fraction + "0";
    return parse_seconds(seconds, time);
}

// `time` with the trailing zeros of its mantissa moved into the exponent.
ExactTime normalised(ExactTime time)
{
    while (time.mantissa != 0 && time.mantissa % 10 == 0) {
        time.mantissa /= 10;
        ++time.exponent;
    }
    return time;
}

int digit_count(uint64_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

std::string seconds_text(uint64_t samples, int sample_rate)
{
    if (sample_rate <= 0)
        return "unknown";
    // Whole seconds apart from the rest, whose microseconds (below 2^31 ×
    // 10^6) fit 64 bits: exact for every count.
    const uint64_t rate = static_cast<uint64_t>(sample_rate);
    uint64_t whole = samples / rate;
    unsigned fraction = static_cast<unsigned>((samples % rate * 1000000 + rate / 2) / rate);
    if (fraction == 1000000) {
        ++whole;
        fraction = 0;
    }
    std::string text = std::to_string(whole);
    if (fraction == 0)
        return text;
    char digits[12];
    snprintf(digits, sizeof(digits), "%06u", fraction);
    std::string decimals = digits;
    while (!decimals.empty() && decimals.back() == '0')
        decimals.pop_back();
    return text + "." + decimals;
}

bool parse_time(const std::string &text, ExactTime *time)
{
    if (text.find(':') != std::string::npos)
        return parse_clock(text, time);
    // ffmpeg's duration units, after the seconds form only, as there.
    const struct {
        const char *suffix;
        long exponent;
    } units[] = {{"ms", -3}, {"us", -6}, {"s", 0}};
    for (const auto &unit : units) {
        const size_t length = strlen(unit.suffix);
        if (text.size() > length && text.compare(text.size() - length, length, unit.suffix) == 0) {
            if (!parse_seconds(text.substr(0, text.size() - length), time))
                return false;
            if (time->mantissa != 0)
                time->exponent += unit.exponent;
            return true;
        }
    }
    return parse_seconds(text, time);
}

uint64_t time_to_sample(const ExactTime &time, int sample_rate)
{
    if (time.mantissa == 0)
        return 0;
    const uint64_t rate = static_cast<uint64_t>(sample_rate);
    if (time.exponent >= 0) {
        // No factor is below 1, so a partial product past 64 bits saturates
        // the whole; any exponent past 19 digits' worth does.
        uint64_t scaled;
        if (!multiplied(time.mantissa, rate, &scaled))
            return UINT64_MAX;
        for (long i = 0; i < time.exponent; ++i)
            if (!multiplied(scaled, 10, &scaled))
                return UINT64_MAX;
        return scaled;
    }
    const long places = -time.exponent;
    if (places > 38)
        return 0;  // below 10^-19 samples: rounds to 0
    uint64_t rounded;
    if (places <= kMantissaDigits) {
        if (!portable::mul_div_u64(time.mantissa, rate, power_of_ten(static_cast<int>(places)),
                                   portable::Rounding::nearest, &rounded))
            return UINT64_MAX;
        return rounded;
    }
    // 10^places is past 64 bits: with d = 10^(places - 19), an even number,
    // round(v / (10^19 d)) = floor((floor(v / 10^19) + d / 2) / d).
    uint64_t tens_of_19 = 0;  // below 2^95 / 10^19: always fits
    portable::mul_div_u64(time.mantissa, rate, power_of_ten(kMantissaDigits), portable::Rounding::down,
                          &tens_of_19);
    const uint64_t rest = power_of_ten(static_cast<int>(places) - kMantissaDigits);
    return (tens_of_19 + rest / 2) / rest;
}

bool at_or_before(const ExactTime &a, const ExactTime &b)
{
    if (a.mantissa == 0)
        return true;
    if (b.mantissa == 0)
        return false;
    ExactTime x = normalised(a), y = normalised(b);
    // The value's order of magnitude first, then the digits, aligned.
    const long x_magnitude = digit_count(x.mantissa) + x.exponent,
               y_magnitude = digit_count(y.mantissa) + y.exponent;
    if (x_magnitude != y_magnitude)
        return x_magnitude < y_magnitude;
    // Only the shorter mantissa is scaled: past 64 bits it is the larger.
    const int width = std::max(digit_count(x.mantissa), digit_count(y.mantissa));
    uint64_t x_digits, y_digits;
    if (!multiplied(x.mantissa, power_of_ten(width - digit_count(x.mantissa)), &x_digits))
        return false;
    if (!multiplied(y.mantissa, power_of_ten(width - digit_count(y.mantissa)), &y_digits))
        return true;
    return x_digits <= y_digits;
}

std::string clock_text(uint64_t milliseconds)
{
    const uint64_t seconds = milliseconds / 1000;
    char text[48];
    snprintf(text, sizeof(text), "%llu:%02u:%02u.%03u", static_cast<unsigned long long>(seconds / 3600),
             static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
             static_cast<unsigned>(milliseconds % 1000));
    return text;
}

std::string rounded_clock_text(double seconds)
{
    // A first estimate can be absurdly long; a long cannot hold every
    // double, and no one reads past a million hours.
    constexpr double kLongest = 3600.0 * 1000000;
    const long long total = seconds > 0 ? static_cast<long long>(std::min(seconds, kLongest) + 0.5) : 0;
    char text[32];
    if (total >= 3600)
        snprintf(text, sizeof(text), "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        snprintf(text, sizeof(text), "%lld:%02lld", total / 60, total % 60);
    return text;
}
