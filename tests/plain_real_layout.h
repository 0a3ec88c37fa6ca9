#pragma once

// The layout of a real's literal from its digits, written for clarity rather than speed: the
// oracle that the tests and the fuzz target compare the fast writer with, whichever way they
// find the digits.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace litedump::testing_support {

// The literal of the real `digits` (leading digit first, not zero unless the value is) times
// 10^exponent of its first digit, with a minus sign when `negative`: fixed form with at least
// one digit after the point for exponents from -4 to 15, scientific form otherwise, with an
// exponent of at least two digits. Trailing zeros of the digits are dropped first.
inline std::string plain_real_literal(bool negative, std::string digits, int exponent) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const std::string sign = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char tail[16];  // room for any int, though exponents of doubles have three digits at most
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + tail;
    }
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace litedump::testing_support
