#include "sample_time.h"

#include <stdio.h>

namespace {

using u128 = unsigned __int128;

constexpr u128 kSaturated = UINT64_MAX;
// Digits kept of a long mantissa: 19 fit in 64 bits, and a rate of at most
// 2^31 keeps their product below 2^128.
constexpr int kMantissaDigits = 19;

u128 power_of_ten(int exponent)
{
    u128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

}  // namespace

std::string seconds_text(uint64_t samples, int sample_rate)
{
    if (sample_rate <= 0)
        return "unknown";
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

bool seconds_to_sample(const std::string &seconds, int sample_rate, uint64_t *sample)
{
    if (sample_rate <= 0)
        return false;
    // SECONDS = mantissa × 10^exponent.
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

    u128 value = static_cast<u128>(mantissa) * static_cast<u128>(sample_rate);
    if (mantissa == 0) {
        *sample = 0;
    } else if (exponent >= 0) {
        // Any positive exponent past 19 digits' worth saturates.
        for (long i = 0; i < exponent && value <= kSaturated; ++i)
            value *= 10;
        *sample = value > kSaturated ? UINT64_MAX : static_cast<uint64_t>(value);
    } else if (-exponent > 38) {
        *sample = 0;  // below 10^-19 samples: rounds to 0
    } else {
        const u128 divisor = power_of_ten(static_cast<int>(-exponent));
        const u128 rounded = (value + divisor / 2) / divisor;
        *sample = rounded > kSaturated ? UINT64_MAX : static_cast<uint64_t>(rounded);
    }
    return true;
}
