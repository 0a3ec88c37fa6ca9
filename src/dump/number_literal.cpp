#include "dump/number_literal.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace litedump {
namespace {

// The eight decimal digits of `value` (below 10^8), leading zeros included, one per byte with
// values 0..9, the first digit in the lowest byte. Computed in lanes of one 64-bit word, with
// no division and no table: halves of four digits in 32-bit lanes, then pairs in 16-bit lanes,
// then single digits in bytes. Each step's multiply divides every lane at once (x * 10486 >> 20
// is x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100) and no lane carries into the next.
inline std::uint64_t digit_values(std::uint32_t value) {
    std::uint64_t x = (value / 10000) | (std::uint64_t{value % 10000} << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;
    return tens | ((x - tens * 10) << 8);
}

// The same digits as characters.
inline std::uint64_t digit_characters(std::uint32_t value) { return digit_values(value) + 0x3030303030303030ULL; }

// Stores the eight bytes of `bytes` at `q`, the lowest first, whatever the processor's byte order.
inline void store_bytes(char* q, std::uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped |= ((bytes >> (8 * i)) & 0xFF) << (8 * (7 - i));
        bytes = swapped;
    }
    std::memcpy(q, &bytes, 8);
}

constexpr std::uint64_t ten_to_the_8 = 100000000ULL;
constexpr std::uint64_t ten_to_the_16 = ten_to_the_8 * ten_to_the_8;

// Writes `value`, below 10^count, as `count` (1 to 20) decimal digits, with zeros before it
// where it has fewer; returns their end. Stores whole groups of eight bytes, the first group
// shifted to drop the digits before the count, so it writes up to eight bytes past the end.
char* put_digits(char* q, std::uint64_t value, int count) {
    if (count <= 8) {
        store_bytes(q, digit_characters(static_cast<std::uint32_t>(value)) >> (8 * (8 - count)));
    } else if (count <= 16) {
        store_bytes(q, digit_characters(static_cast<std::uint32_t>(value / ten_to_the_8)) >> (8 * (16 - count)));
        store_bytes(q + count - 8, digit_characters(static_cast<std::uint32_t>(value % ten_to_the_8)));
    } else {
        const std::uint64_t low16 = value % ten_to_the_16;
        store_bytes(q, digit_characters(static_cast<std::uint32_t>(value / ten_to_the_16)) >> (8 * (24 - count)));
        store_bytes(q + count - 16, digit_characters(static_cast<std::uint32_t>(low16 / ten_to_the_8)));
        store_bytes(q + count - 8, digit_characters(static_cast<std::uint32_t>(low16 % ten_to_the_8)));
    }
    return q + count;
}

// Every power of ten that 64 bits hold.
constexpr std::uint64_t powers_of_ten[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// How many decimal digits `value` has, without a loop: from its bit length, then one
// comparison with the power of ten that starts the next count.
int decimal_digits(std::uint64_t value) {
    // 1233 / 4096 is just above log10(2), so bits * 1233 >> 12 is the count, less one, of the
    // smallest or the largest value of that bit length: a comparison tells which.
    const std::uint64_t nonzero = value | 1;  // 0 has one digit, like 1
    const int guess = ((64 - std::countl_zero(nonzero)) * 1233) >> 12;
    return guess + 1 - (nonzero < powers_of_ten[guess] ? 1 : 0);
}

}  // namespace

char* put_integer_literal(char* q, std::int64_t value) {
    // The magnitude as unsigned, so that the smallest value has one too.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    *q = '-';
    q += value < 0 ? 1 : 0;
    return put_digits(q, magnitude, decimal_digits(magnitude));
}

namespace {

// Powers of ten that doubles hold exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// How many of the last `count` digits of `digits` (below 10^16, written as put_digits writes
// them) are trailing zeros, up to all of them: from the digit values of its two groups of
// eight, whose last digits are their highest bytes, so that the zeros are leading zero bits.
int trailing_zero_digits(std::uint64_t digits, int count) {
    int zeros = std::countl_zero(digit_values(static_cast<std::uint32_t>(digits % ten_to_the_8))) / 8;
    if (zeros == 8) zeros += std::countl_zero(digit_values(static_cast<std::uint32_t>(digits / ten_to_the_8))) / 8;
    return zeros < count ? zeros : count;
}

// The fixed form of a value in [1e-4, 1e15) that a decimal of at most fifteen significant
// digits stands for, without the general shortest-digits search; nullptr when there is none.
// Fifteen digits never name two doubles, so such a decimal is the value's shortest form.
char* put_short_fixed_real(char* q, double value) {
    const double magnitude = value < 0 ? -value : value;
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) return nullptr;
    // Digits before the point (none below 1), so that fifteen digits in all allow this many after it.
    const auto whole = static_cast<std::uint64_t>(magnitude);
    const int whole_digits = whole == 0 ? 0 : decimal_digits(whole);
    int fraction_digits = 15 - whole_digits;
    if (magnitude < 1e-1) fraction_digits += magnitude < 1e-3 ? 3 : magnitude < 1e-2 ? 2 : 1;  // leading zeros
    const double scale = exact_powers_of_ten[fraction_digits];
    const double scaled = magnitude * scale;
    if (!(scaled < 1e15)) return nullptr;
    const auto digits_value = static_cast<std::uint64_t>(scaled + 0.5);
    // Exact: digits_value and scale are exact doubles and the division rounds correctly.
    if (static_cast<double>(digits_value) / scale != magnitude) return nullptr;
    // The digits after the point, fewer than 10^15 like all of them. Rounding cannot have
    // carried into the whole part, since the value would then read back as that whole
    // number; the check keeps the layout safe anyway.
    const std::uint64_t fraction = digits_value - whole * powers_of_ten[fraction_digits];
    if (fraction >= powers_of_ten[fraction_digits]) return nullptr;

    *q = '-';
    q += value < 0 ? 1 : 0;
    q = put_digits(q, whole, whole_digits == 0 ? 1 : whole_digits);  // "0" below 1
    *q++ = '.';
    // All the fraction's digits, then the end moved back over its trailing zeros, keeping one.
    const int written = fraction_digits == 0 ? 1 : fraction_digits;
    put_digits(q, fraction, written);
    return q + written - trailing_zero_digits(fraction, written - 1);
}

}  // namespace

char* put_real_literal(char* q, double value) {
    if (char* end = put_short_fixed_real(q, value)) return end;
    // to_chars in scientific form yields the shortest digits that read back: "-d.ddde+XX", or
    // "-de+XX" for a single digit, its exponent of two or three digits after a sign.
    char shortest[48] = {};
    const char* s = shortest;
    const char* const shortest_end = std::to_chars(shortest, shortest + 32, value, std::chars_format::scientific).ptr;
    const auto length = static_cast<int>(shortest_end - shortest);
    const bool two_digit_exponent = shortest_end[-4] == 'e';
    const int exponent = two_digit_exponent ? (shortest_end[-2] - '0') * 10 + (shortest_end[-1] - '0') : 100;
    const bool negative_exponent = shortest_end[two_digit_exponent ? -3 : -4] == '-';
    // Outside [1e-4, 1e16) that form is the literal as it stands: copied whole, by a copy of
    // fixed size that the room allows.
    if (exponent >= (negative_exponent ? 5 : 16)) {
        std::memcpy(q, shortest, 32);
        return q + length;
    }
    // Inside, the digits are laid out in fixed form by copies of fixed size, without a loop:
    // the room allows sixteen bytes past where each copy starts.
    if (*s == '-') *q++ = *s++;
    const int digit_count = static_cast<int>(shortest_end - s) - 4 - (s[1] == '.' ? 1 : 0);
    if (negative_exponent) {
        // 0.000ddd: the digits after the point, and zeros before them.
        std::memcpy(q, "0.000", 5);
        q += 1 + exponent;  // the exponent's zeros less one, after "0."
        *q++ = s[0];
        std::memcpy(q, s + 2, 16);
        return q + digit_count - 1;
    }
    // The digits with the point moved from after the first to after the whole part: the
    // digits after the first are shifted left over the point, the point written after them,
    // and the fraction copied back after it.
    *q = s[0];
    std::memcpy(q + 1, s + 2, 16);
    if (digit_count > exponent + 1) {
        q[exponent + 1] = '.';
        std::memcpy(q + exponent + 2, s + exponent + 2, 16);
        return q + digit_count + 1;
    }
    // A whole number: zeros up to the point, then ".0".
    std::memset(q + digit_count, '0', 16);
    q[exponent + 1] = '.';
    q[exponent + 2] = '0';
    return q + exponent + 3;
}

}  // namespace litedump
