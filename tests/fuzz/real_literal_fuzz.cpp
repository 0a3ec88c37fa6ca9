// Reals: the literal reads back as the same double, and it is the shortest such form, laid
// out as the manual page says. The reference finds the fewest significant digits with printf's
// correctly rounded %.*e and strtod, independently of the std::to_chars the program uses.
//
// The first input byte picks how the double is made from the rest: 0: its eight bytes as
// they are (any bit pattern: NaN, infinities, subnormals); 1: an integer from eight bytes
// divided by a power of ten picked by the next byte (short decimals of every size); 2: the
// rest read as decimal text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <string_view>

#include "dump/value_literal.h"
#include "plain_real_layout.h"

namespace {

// The shortest digits that read back as `value` and, of those, the nearest to it, with the
// decimal exponent of the first: for each count of digits, printf's correctly rounded form,
// or else one unit more or less in its last digit (the nearest form need not read back while
// a neighbour, on the other side of the value, does).
std::pair<std::string, int> shortest_digits(double magnitude) {
    for (int count = 1; count <= 17; ++count) {
        char scientific[64];
        std::snprintf(scientific, sizeof scientific, "%.*e", count - 1, magnitude);
        const char* e = std::strchr(scientific, 'e');
        std::uint64_t mantissa = 0;
        for (const char* p = scientific; p != e; ++p) {
            if (*p != '.') mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        const int scale = std::atoi(e + 1) - (count - 1);
        // One less than 10...0 is 9...9 of the same count of digits, a unit lower in scale.
        std::uint64_t smallest_of_count = 1;
        for (int i = 1; i < count; ++i) smallest_of_count *= 10;
        const std::pair<std::uint64_t, int> candidates[] = {
            {mantissa, scale},
            {mantissa + 1, scale},
            mantissa == smallest_of_count ? std::pair{mantissa * 10 - 1, scale - 1} : std::pair{mantissa - 1, scale}};
        for (const auto& [candidate, candidate_scale] : candidates) {
            char text[64];
            std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(candidate), candidate_scale);
            if (candidate == 0 ? magnitude != 0 : std::strtod(text, nullptr) != magnitude) continue;
            std::string digits = std::to_string(candidate);
            return {digits, candidate_scale + static_cast<int>(digits.size()) - 1};
        }
    }
    std::abort();  // seventeen digits always read back
}

std::string reference_real(double value) {
    if (std::isnan(value)) return "NULL";
    if (std::isinf(value)) return value < 0 ? "-3.4028234663852886e+38" : "3.4028234663852886e+38";
    const auto [digits, exponent] = shortest_digits(std::fabs(value));
    return litedump::testing_support::plain_real_literal(std::signbit(value), digits, exponent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t eight[8] = {};
    std::memcpy(eight, data + 1, size - 1 < 8 ? size - 1 : 8);
    double value;
    switch (data[0] % 3) {
        case 0:
            std::memcpy(&value, eight, sizeof value);
            break;
        case 1: {
            std::int64_t integer;
            std::memcpy(&integer, eight, sizeof integer);
            const int shift = size > 9 ? data[9] % 40 : 0;
            value = static_cast<double>(integer) / std::pow(10.0, shift);
            break;
        }
        default:
            value = std::strtod(std::string(reinterpret_cast<const char*>(data + 1), size - 1 < 64 ? size - 1 : 64).c_str(),
                                nullptr);
    }
    const std::string literal = litedump::format_value_literal(litedump::cell_value::of_real(value));
    const std::string expected = reference_real(value);
    if (literal != expected) {
        std::fprintf(stderr, "%.17g: wrote %s, expected %s\n", value, literal.c_str(), expected.c_str());
        std::abort();
    }
    if (std::isfinite(value) && std::strtod(literal.c_str(), nullptr) != value) {
        std::fprintf(stderr, "%.17g: %s reads back as another double\n", value, literal.c_str());
        std::abort();
    }
    return 0;
}
