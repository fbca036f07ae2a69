/*
 * Converts between sample counts and decimal times using integers only. parse_time picks one of
 * two readers by the presence of a colon; the clock reader adds its fields up and passes the sum
 * on as plain seconds text, so both forms end in parse_seconds and yield the same mantissa and
 * exponent. time_to_sample and at_or_before then work on that pair, in 128-bit arithmetic whose
 * bounds rest on a mantissa of at most 19 digits. Values too large for 64 bits saturate instead of
 * wrapping.
 */
#include "sample_time.h"

#include <stdio.h>

#include <algorithm>
#include <vector>

namespace {

using u128 = unsigned __int128;

constexpr u128 kSaturated = UINT64_MAX;
// Digits kept of a long mantissa: 19 fit in 64 bits, and a rate of at most
// 2^31 keeps their product below 2^128.
constexpr int kMantissaDigits = 19;

// Exact up to exponent 38, the largest power of ten that fits in 128 bits; callers keep within
// that. Zero gives 1.
u128 power_of_ten(int exponent)
{
    u128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// An empty string counts as no digits, which is what makes parse_clock refuse ":30", "1:" and
// "1:30.". Signs and spaces fail too, so the std::stoi and std::stoull calls made after this check
// cannot meet text they reject.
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
        // Leading zeros take up none of the 19 kept digits, but after the point they still shift
        // the value: "0.05" passes two zeros, the second lowering the exponent to -1, then stores
        // 5 with exponent -2.
        if (mantissa == 0 && c == '0') {
            if (fraction)
                --exponent;
            continue;
        }
        if (kept < kMantissaDigits) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++kept;
            // Each kept digit after the point lowers the exponent, so "1.25" becomes 125 with
            // exponent -2. Once 19 digits are kept, further fraction digits are dropped and leave
            // the exponent alone.
            if (fraction)
                --exponent;
        } else if (!fraction) {
            ++exponent;  // a digit beyond the kept ones, before the point
        }
    }
    // Refuses a lone "." and also negative times, since a '-' ends the digit loop before any digit
    // is seen.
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
            // Further exponent digits are checked but no longer added once the value reaches
            // 100000, so it stays below 1000000 and a long cannot overflow. That is far beyond
            // where time_to_sample saturates or rounds to 0.
            if (stated < 100000)
                stated = stated * 10 + (seconds[at] - '0');
        }
        exponent += negative ? -stated : stated;
    }
    if (at != seconds.size())
        return false;
    time->mantissa = mantissa;
    // Zero gets exponent 0 however it was written, so "0.000" and "0e9" give the same pair.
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
    // The order of the tests matters: std::stoi runs only on one or two digits, so it can neither
    // throw nor overflow.
    if (!all_digits(whole_seconds) || whole_seconds.size() > 2 || std::stoi(whole_seconds) >= 60)
        return false;
    if (point != std::string::npos && !all_digits(fraction))
        return false;
    u128 whole = static_cast<u128>(std::stoi(whole_seconds));
    u128 unit = 1;
    // Runs from the field before the seconds back to the first, with unit growing to 60 and then
    // 3600. "1:00:01.5" starts at 1, adds 0 × 60 and 1 × 3600, and gives 3601. Only the first
    // field may exceed 59, so "90:00" is 5400 seconds.
    for (size_t i = fields.size() - 1; i-- > 0;) {
        const std::string &field = fields[i];
        unit *= 60;
        const bool leading = i == 0;
        if (!all_digits(field) || (!leading && (field.size() > 2 || std::stoi(field) >= 60)))
            return false;
        // A leading field too long for 64 bits saturates as a long number would.
        const u128 value = field.size() > 19 ? kSaturated : static_cast<u128>(std::stoull(field));
        whole += value * unit;
    }
    // The appended "0" keeps a digit after the point when there is no fraction: "1:30" becomes
    // "90.0". A sum beyond 64 bits is replaced by 1e30, which saturates in time_to_sample at any
    // positive rate.
    const std::string seconds =
        whole > kSaturated ? "1e30" : std::to_string(static_cast<uint64_t>(whole)) + "." + fraction + "0";
    return parse_seconds(seconds, time);
}

// `time` with the trailing zeros of its mantissa moved into the exponent.
ExactTime normalised(ExactTime time)
{
    // The zero test is needed for the loop to end, as 0 divides by 10 without ever changing. 900
    // with exponent -1 becomes 9 with exponent 1.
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
    // Adding half the rate rounds to the nearest microsecond: one sample at 48000 is (1000000 +
    // 24000) / 48000 = 21, printed as "0.000021". Rounding before the split into seconds and
    // fraction lets a carry reach the whole seconds. The product needs 128 bits for large sample
    // counts.
    const u128 micro = (static_cast<u128>(samples) * 1000000 + static_cast<u128>(sample_rate) / 2) /
                       static_cast<u128>(sample_rate);
    const uint64_t whole = static_cast<uint64_t>(micro / 1000000);
    unsigned fraction = static_cast<unsigned>(micro % 1000000);
    std::string text = std::to_string(whole);
    if (fraction == 0)
        return text;
    char digits[8];
    snprintf(digits, sizeof(digits), "%06u", fraction);
    std::string decimals = digits;
    while (!decimals.empty() && decimals.back() == '0')
        decimals.pop_back();
    return text + "." + decimals;
}

bool parse_time(const std::string &text, ExactTime *time)
{
    return text.find(':') == std::string::npos ? parse_seconds(text, time) : parse_clock(text, time);
}

uint64_t time_to_sample(const ExactTime &time, int sample_rate)
{
    const u128 value = static_cast<u128>(time.mantissa) * static_cast<u128>(sample_rate);
    if (time.mantissa == 0)
        return 0;
    if (time.exponent >= 0) {
        // Any positive exponent past 19 digits' worth saturates.
        u128 scaled = value;
        // Stops at the first value above 64 bits, so a huge exponent costs few rounds and scaled
        // cannot overflow 128 bits.
        for (long i = 0; i < time.exponent && scaled <= kSaturated; ++i)
            scaled *= 10;
        return scaled > kSaturated ? UINT64_MAX : static_cast<uint64_t>(scaled);
    }
    if (-time.exponent > 38)
        return 0;  // below 10^-19 samples: rounds to 0
    const u128 divisor = power_of_ten(static_cast<int>(-time.exponent));
    // Half the divisor is added so that halves round up. 1.5 seconds at 44100 is 15 × 44100 =
    // 661500 with divisor 10, giving 66150. Even with the largest divisor, 10^38, the sum fits in
    // 128 bits.
    const u128 rounded = (value + divisor / 2) / divisor;
    return rounded > kSaturated ? UINT64_MAX : static_cast<uint64_t>(rounded);
}

bool at_or_before(const ExactTime &a, const ExactTime &b)
{
    // Zero has no order of magnitude, so it is settled here: it comes at or before everything,
    // another zero included.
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
    // With equal magnitudes, the shorter mantissa is padded with zeros to the longer one's width.
    // For 1.5 against 1.25, both of magnitude 1, 15 becomes 150 and is compared with 125.
    const int width = std::max(digit_count(x.mantissa), digit_count(y.mantissa));
    const u128 x_digits = static_cast<u128>(x.mantissa) * power_of_ten(width - digit_count(x.mantissa));
    const u128 y_digits = static_cast<u128>(y.mantissa) * power_of_ten(width - digit_count(y.mantissa));
    return x_digits <= y_digits;
}
