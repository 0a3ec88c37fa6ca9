#include "dump/number_literal.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace litedump {
namespace {

// The two decimal digits of every number below 100.
struct digit_pairs {
    char digits[100][2] = {};
    constexpr digit_pairs() {
        for (int n = 0; n < 100; ++n) {
            digits[n][0] = static_cast<char>('0' + n / 10);
            digits[n][1] = static_cast<char>('0' + n % 10);
        }
    }
};
constexpr digit_pairs pairs_of;

// Writes the decimal digits of `value` so that they end at `end`; returns where they start.
char* put_digits_before(char* end, std::uint64_t value) {
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, pairs_of.digits[value % 100], 2);
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        std::memcpy(end, pairs_of.digits[value], 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// How many decimal digits `value` has, without a loop: from its bit length, then one
// comparison with the power of ten that starts the next count.
int decimal_digits(std::uint64_t value) {
    static constexpr std::uint64_t powers[] = {1ULL,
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
    // 1233 / 4096 is just above log10(2), so bits * 1233 >> 12 is the count, less one, of the
    // smallest or the largest value of that bit length: a comparison tells which.
    const std::uint64_t nonzero = value | 1;  // 0 has one digit, like 1
    const int guess = ((64 - std::countl_zero(nonzero)) * 1233) >> 12;
    return guess + 1 - (nonzero < powers[guess] ? 1 : 0);
}

}  // namespace

char* put_integer_literal(char* q, std::int64_t value) {
    // The magnitude as unsigned, so that the smallest value has one too.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    *q = '-';
    q += value < 0 ? 1 : 0;
    // The digits written in place from their end, which their count gives: no buffer to copy.
    char* const end = q + decimal_digits(magnitude);
    put_digits_before(end, magnitude);
    return end;
}

namespace {

// Powers of ten that doubles hold exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The fixed form of a value in [1e-4, 1e15) that a decimal of at most fifteen significant
// digits stands for, without the general shortest-digits search; false when there is none.
// Fifteen digits never name two doubles, so such a decimal is the value's shortest form.
char* put_short_fixed_real(char* q, double value) {
    const double magnitude = value < 0 ? -value : value;
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) return nullptr;
    // Digits before the point (0 below 1), so that fifteen digits in all allow this many after it.
    int whole_digits = 0;
    while (whole_digits < 15 && magnitude >= exact_powers_of_ten[whole_digits]) ++whole_digits;
    int fraction_digits = 15 - whole_digits;
    if (magnitude < 1e-1) fraction_digits += magnitude < 1e-3 ? 3 : magnitude < 1e-2 ? 2 : 1;  // leading zeros
    const double scale = exact_powers_of_ten[fraction_digits];
    const double scaled = magnitude * scale;
    if (!(scaled < 1e15)) return nullptr;
    const auto digits_value = static_cast<std::uint64_t>(scaled + 0.5);
    // Exact: digits_value and scale are exact doubles and the division rounds correctly.
    if (static_cast<double>(digits_value) / scale != magnitude) return nullptr;

    char buffer[40];
    char* const end = buffer + sizeof buffer;
    char* start = put_digits_before(end, digits_value);
    // Pad with zeros so there is a digit before the point.
    while (end - start <= fraction_digits) *--start = '0';
    char* point = end - fraction_digits;
    char* last = end;
    while (last > point + 1 && last[-1] == '0') --last;  // drop trailing zeros, keep one digit
    if (value < 0) *q++ = '-';
    std::memcpy(q, start, static_cast<std::size_t>(point - start));
    q += point - start;
    *q++ = '.';
    if (last == point) {
        *q++ = '0';
    } else {
        std::memcpy(q, point, static_cast<std::size_t>(last - point));
        q += last - point;
    }
    return q;
}

}  // namespace

// One function on purpose: split into parsing and laying out the digits, it took 1 to 2 % more
// instructions on a table of reals.
char* put_real_literal(char* q, double value) {
    if (char* end = put_short_fixed_real(q, value)) return end;
    // to_chars in scientific form yields the shortest round-trip digits: "-d.ddde+XX".
    char shortest[32];
    const char* const shortest_end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    // Outside [1e-4, 1e16) the literal is that form as it stands, its exponent of two or three
    // digits after a sign: copied whole, by a copy of fixed size that the room allows.
    const int exponent_length = shortest_end[-4] == 'e' ? 2 : 3;
    const char* const e = shortest_end - exponent_length - 2;
    const bool large = e[1] == '+' && (exponent_length == 3 || e[2] > '1' || (e[2] == '1' && e[3] >= '6'));
    const bool small = e[1] == '-' && (exponent_length == 3 || e[2] > '0' || e[3] > '4');
    if (large || small) {
        static_assert(sizeof shortest <= number_literal_bound);
        std::memcpy(q, shortest, sizeof shortest);
        return q + (shortest_end - shortest);
    }
    const char* p = shortest;
    // At most a sign, "0.0000" and seventeen digits, or seventeen digits, a point and "e-324".
    if (*p == '-') *q++ = *p++;
    char digits[17];
    std::size_t digit_count = 0;
    digits[digit_count++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) digits[digit_count++] = *p;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p++ == '-';
    int magnitude = 0;
    for (; p != shortest_end; ++p) magnitude = magnitude * 10 + (*p - '0');
    const int exponent = negative_exponent ? -magnitude : magnitude;

    if (exponent < -4 || exponent >= 16) {
        *q++ = digits[0];
        if (digit_count > 1) {
            *q++ = '.';
            std::memcpy(q, digits + 1, digit_count - 1);
            q += digit_count - 1;
        }
        *q++ = 'e';
        *q++ = negative_exponent ? '-' : '+';
        if (magnitude < 10) *q++ = '0';
        char exponent_digits[4];
        const char* start = put_digits_before(exponent_digits + sizeof exponent_digits, static_cast<std::uint64_t>(magnitude));
        const auto length = static_cast<std::size_t>(exponent_digits + sizeof exponent_digits - start);
        std::memcpy(q, start, length);
        q += length;
    } else if (exponent >= 0) {
        const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digit_count <= integer_digits) {
            std::memcpy(q, digits, digit_count);
            q += digit_count;
            std::memset(q, '0', integer_digits - digit_count);
            q += integer_digits - digit_count;
            *q++ = '.';
            *q++ = '0';
        } else {
            std::memcpy(q, digits, integer_digits);
            q += integer_digits;
            *q++ = '.';
            std::memcpy(q, digits + integer_digits, digit_count - integer_digits);
            q += digit_count - integer_digits;
        }
    } else {
        *q++ = '0';
        *q++ = '.';
        const auto zeros = static_cast<std::size_t>(-exponent - 1);
        std::memset(q, '0', zeros);
        q += zeros;
        std::memcpy(q, digits, digit_count);
        q += digit_count;
    }
    return q;
}

}  // namespace litedump
