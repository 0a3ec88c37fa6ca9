// Integer and real literals written into the caller's room: integers by fixed-point digit
// pairs without division, reals by their shortest digits (the Schubfach method, with the table
// of powers_of_ten_table.cpp). value_literal.cpp calls them for each number.

#include "dump/number_literal.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(_MSC_VER) && !defined(__clang__) && defined(_M_X64)
#include <intrin.h>
#endif

#include "dump/byte_scan.h"
#include "dump/powers_of_ten_table.h"

namespace litedump {
namespace {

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

#ifndef LITEDUMP_SSE2
// Where there is no SSE2, the digits of numbers of more than eight digits in eight-digit words.
//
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
#endif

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

#ifdef LITEDUMP_SSE2
namespace {

// `v`, hidden from the optimizer: GCC turns a multiply by a constant such as 1 - 10 * 256
// into shifts and adds, several instructions for one.
inline __m128i opaque(__m128i v) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// The sixteen decimal digits of `value` (below 10^16) as characters, leading zeros included,
// the first digit in byte 0: the same lanes as digit_values, twice as wide, so that one pass
// of three steps writes both halves of eight digits. Each step splits every lane in two with
// one multiply: 10^8 into 10^4s in 64-bit lanes (x * 0xD1B71759 >> 45 is x / 10^4 below
// 10^8), then into 100s in 32-bit lanes (x * 5243 >> 19 is x / 100 below 10^4), then into
// single digits in 16-bit lanes (x * 6554 >> 16 is x / 10 below 100).
inline __m128i digit_characters_16(std::uint64_t value) {
    const std::uint64_t high = value / ten_to_the_8;
    const std::uint64_t low = value - high * ten_to_the_8;
    const __m128i x8 = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
    const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(x8, _mm_set1_epi32(static_cast<int>(0xD1B71759))), 45);
    const __m128i r4 = _mm_sub_epi32(x8, _mm_mul_epu32(q4, _mm_set1_epi32(10000)));
    const __m128i x4 = _mm_or_si128(q4, _mm_slli_epi64(r4, 32));
    const __m128i q2 = _mm_srli_epi16(_mm_mulhi_epu16(x4, _mm_set1_epi32(5243)), 3);
    const __m128i r2 = _mm_sub_epi16(x4, _mm_mullo_epi16(q2, _mm_set1_epi32(100)));
    const __m128i x2 = _mm_or_si128(q2, _mm_slli_epi32(r2, 16));
    // The tens stay in the low byte and the ones go to the high byte: q + ((x - 10q) << 8),
    // which is (x << 8) + q * (1 - 10 * 256) in 16 bits.
    const __m128i q1 = _mm_mulhi_epu16(x2, _mm_set1_epi16(6554));
    const __m128i x1 = _mm_add_epi16(_mm_slli_epi16(x2, 8), _mm_mullo_epi16(q1, opaque(_mm_set1_epi16(1 - 10 * 256))));
    return _mm_add_epi8(x1, _mm_set1_epi8('0'));
}


}  // namespace
#endif

namespace {

// The digit characters of every number below 100, two each in reading order ("00", "01" ..
// "99"); then the same as a leading group, four bytes each: the digits without a leading
// zero, a spare byte after one digit, then the count ("0?", 1 .. "9?", 1, "10", 2 .. "99", 2).
// Bytes rather than words, so that they are copied the same in either byte order.
struct digit_pair_tables {
    char pairs[200] = {};
    char leading[400] = {};
    constexpr digit_pair_tables() {
        for (int i = 0; i < 100; ++i) {
            pairs[2 * i] = static_cast<char>('0' + i / 10);
            pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
            leading[4 * i] = i < 10 ? pairs[2 * i + 1] : pairs[2 * i];
            leading[4 * i + 1] = i < 10 ? '0' : pairs[2 * i + 1];
            leading[4 * i + 2] = static_cast<char>(i < 10 ? 1 : 2);
        }
    }
};
constexpr digit_pair_tables digit_tables;

inline void put_two_digits(char* q, std::uint64_t pair) { std::memcpy(q, digit_tables.pairs + 2 * pair, 2); }

// Writes `group` (below 100) without a leading zero and returns its end: two bytes stored
// either way and the end from the table, no branch, where a number's length is hard to
// foresee.
inline char* put_leading_group(char* q, std::uint64_t group) {
    // The entry in one load: its first two bytes in memory are the digits in either byte
    // order, its third the count and its fourth zero.
    std::uint32_t entry;
    std::memcpy(&entry, digit_tables.leading + 4 * group, 4);
    std::memcpy(q, &entry, 2);
    return q + (std::endian::native == std::endian::little ? entry >> 16 : (entry >> 8) & 0xFF);
}

// Integers are written by Anhalt's fixed-point method: the number divided by a power of ten,
// 10^k, in 64.64 fixed point, has its leading one or two digits as the integer part, and each
// multiply of the fraction by 100 brings the next pair into the integer part: one multiply
// and one table copy a pair, at its place, with no division and no leading zeros to strip.
// The scale is 2^64 / 10^k rounded up, so the fraction is never below the true one and
// exceeds it by less than the number (in units of 2^-64). The pairs stay exact while that
// excess is below one unit of the last digit, 2^64 / 10^k, that is while number * 10^k
// < 2^64: for every number below 10^(k + 2) up to k = 8, ten digits.

// The 128-bit product of a and b; read as 64.64 fixed point, `high` is its integer part and
// `low` its fraction. LITEDUMP_PORTABLE_MULTIPLY takes the form without a 128-bit type, which
// only 32-bit processors would otherwise take, so that the tests can build it.
struct product_128 {
    std::uint64_t high, low;
};
inline product_128 multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(LITEDUMP_PORTABLE_MULTIPLY)
    // One mul, leaving the low half in the register the next mul takes it from: from an
    // unsigned __int128 product GCC 12 moves the low half out and back, two more instructions
    // a pair of digits.
    std::uint64_t high, low;
    __asm__("mulq %3" : "=a"(low), "=d"(high) : "%a"(a), "rm"(b) : "cc");
    return {high, low};
#elif defined(__SIZEOF_INT128__) && !defined(LITEDUMP_PORTABLE_MULTIPLY)
    __extension__ using wide = unsigned __int128;
    const wide product = static_cast<wide>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#elif defined(_MSC_VER) && !defined(__clang__) && defined(_M_X64) && !defined(LITEDUMP_PORTABLE_MULTIPLY)
    std::uint64_t high;
    const std::uint64_t low = _umul128(a, b, &high);
    return {high, low};
#else
    const std::uint64_t a_low = a & 0xFFFFFFFF, a_high = a >> 32, b_low = b & 0xFFFFFFFF, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low, high_low = a_high * b_low, low_high = a_low * b_high;
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFF) + (low_high & 0xFFFFFFFF);
    return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32), a * b};
#endif
}

// 2^64 / 10^k rounded up.
constexpr std::uint64_t fixed_scale(int k) {
    std::uint64_t power = 1;
    for (int i = 0; i < k; ++i) power *= 10;
    return UINT64_MAX / power + 1;
}

// How the leading group of put_fixed_point is written: one or two digits as it has, or
// where that is known, one digit, or two with a leading zero.
enum class leading_digits { either, one, two };

// Writes `value`, below 10^(k + 2) and k <= 8, as its leading group and k / 2 pairs;
// returns their end.
template <int k, leading_digits leading = leading_digits::either>
inline char* put_fixed_point(char* q, std::uint64_t value) {
    static_assert(k % 2 == 0 && k <= 8);
    product_128 x = multiply(value, fixed_scale(k));
    if constexpr (leading == leading_digits::two) {
        put_two_digits(q, x.high);
        q += 2;
    } else if constexpr (leading == leading_digits::one) {
        *q++ = static_cast<char>('0' + x.high);
    } else {
        q = put_leading_group(q, x.high);
    }
    for (int i = 0; i < k / 2; ++i) {
        x = multiply(x.low, 100);
        put_two_digits(q + 2 * i, x.high);
    }
    return q + k;
}

// Writes `value`, below 10^8, in exactly its digits; returns their end. The digit count by a
// tree of comparisons, each count then by straight-line code.
inline char* put_below_10_8(char* q, std::uint32_t value) {
    if (value < 10000) return value < 100 ? put_leading_group(q, value) : put_fixed_point<2>(q, value);
    return value < 1000000 ? put_fixed_point<4>(q, value) : put_fixed_point<6>(q, value);
}

}  // namespace

char* put_integer_literal(char* q, std::int64_t value) {
    // The magnitude as unsigned, so that the smallest value has one too.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    *q = '-';
    q += value < 0 ? 1 : 0;
    if (magnitude < ten_to_the_8) return put_below_10_8(q, static_cast<std::uint32_t>(magnitude));
    constexpr std::uint64_t ten_to_the_10 = 10000000000ULL;
    if (magnitude < ten_to_the_10) return put_fixed_point<8>(q, magnitude);
    // More than ten digits: the leading ones, then ten. The leading ones are at most
    // 922337203 (of 2^63), so nine digits when not fewer.
    std::uint64_t high = magnitude / ten_to_the_10;
    const std::uint64_t low = magnitude - high * ten_to_the_10;
#if defined(__GNUC__) || defined(__clang__)
    // Compared as itself: GCC would otherwise compare the magnitude with the bounds times
    // 10^10, each a 64-bit constant to load first.
    __asm__("" : "+r"(high));
#endif
    q = high < ten_to_the_8 ? put_below_10_8(q, static_cast<std::uint32_t>(high))
                            : put_fixed_point<8, leading_digits::one>(q, high);
    return put_fixed_point<8, leading_digits::two>(q, low);
}

namespace {

// The shortest digits of a double, Giulietti's Schubfach method ("The Schubfach way to render
// doubles", 2020): of the decimals in the interval of reals that read back as the double, one
// with the fewest digits, and of those the nearest, ties to an even last digit (the same digits
// as std::to_chars). The interval is scaled by a power of ten chosen so that it holds one or
// two integers, with 126-bit powers, rounded to odd so that every comparison is exact.

// floor(log10(2^e)), floor(log10(3/4 * 2^e)) and floor(log2(10^e)), exact over the exponents
// of doubles (checked by the table's generator against exact arithmetic).
constexpr int floor_log10_pow2(int e) { return static_cast<int>((e * 661971961083LL) >> 41); }
constexpr int floor_log10_three_quarters_pow2(int e) {
    return static_cast<int>((e * 661971961083LL - 274743187321LL) >> 41);
}
constexpr int floor_log2_pow10(int e) { return static_cast<int>((e * 913124641741LL) >> 38); }

// floor(g * cp / 2^127) for the power g, with its lowest bit set when the product has bits
// from 2^64 up to 2^127: rounded to odd, so that comparing it with a multiple of four (in
// quarters of a unit) gives the comparison of the exact product with the exact power. The bits
// below 2^64 are left out: g exceeds the power by at most one and cp is below 2^59, so the
// excess of g * cp over the exact product lies there, where it would make an exact product
// look inexact; an inexact one lies further than 2^64 from any multiple of 2^127 (which is why
// 126 bits of the power are enough). The table holds 2g, so that the product's high word is
// the quotient and the word below it, less its lowest bit, the rest.
inline std::uint64_t round_to_odd(const std::uint64_t* doubled_g, std::uint64_t cp) {
    const product_128 high = multiply(doubled_g[0], cp);
    const std::uint64_t low_high = multiply(doubled_g[1], cp).high;
    const std::uint64_t middle = high.low + low_high;
    const std::uint64_t quotient = high.high + (middle < low_high ? 1 : 0);
    return quotient | (middle > 1 ? 1 : 0);
}

// The shortest digits: `digits`, `count` of them (1 to 17), the first at decimal exponent
// `point`. When `zeros` is set they may end in zeros, which the writer drops; otherwise they
// do not.
struct shortest {
    std::uint64_t digits;
    int count;
    int point;
    bool zeros;
};

// The digits of a subnormal double: they may be as short as one, so they are counted.
shortest counted(std::uint64_t digits, int exponent) {
    const int count = decimal_digits(digits);
    return {digits, count, exponent + count - 1, true};
}

// The shortest decimal of a positive finite double, from its bits without the sign. `plain`
// says that it is a normal double and not a power of two, as most are: those take the
// shortcuts below, and the rest (subnormals, where c has fewer digits, and powers of two,
// whose interval reaches less far down) their own instance of the function.
template <bool plain>
shortest shortest_decimal(std::uint64_t bits) {
    const auto biased_exponent = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // The value is c * 2^q.
    const std::uint64_t c = !plain && biased_exponent == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int q = !plain && biased_exponent == 0 ? -1074 : biased_exponent - 1075;
    // The interval, in quarters of 2^q: from halfway to the next double down (a quarter of a
    // unit below a power of two, where the doubles below lie twice as close) to halfway to the
    // next one up; its ends read back as the double when c is even (ties go to even).
    const std::uint64_t cb = c << 2, cbr = cb + 2;
    const bool closer_below = !plain && fraction == 0 && biased_exponent > 1;
    const std::uint64_t cbl = closer_below ? cb - 1 : cb - 2;
    const int k = closer_below ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
    const int h = q + floor_log2_pow10(-k) + 2;
    const std::uint64_t* const g = detail::powers_of_ten_126[k - detail::powers_of_ten_126_first];
    const std::uint64_t vb = round_to_odd(g, cb << h);
    const std::uint64_t vbl = round_to_odd(g, cbl << h);
    const std::uint64_t vbr = round_to_odd(g, cbr << h);
    const std::uint64_t outside = c & 1;  // whether the interval leaves out its ends
    // The scaled value lies in [s, s + 1); the interval is narrower than 10, so it holds at
    // most one multiple of ten: when it does, that one, one digit shorter than any other (for s
    // of two digits or more, so that the multiple is not zero: only the smallest subnormals
    // have fewer). For a normal double s is c times at least 1 and less than 10 (4/3 and 40/3
    // at a power of two), 16 or 17 digits, so their count follows from one comparison.
    const std::uint64_t s = vb >> 2;
    const bool normal = plain || biased_exponent != 0;
    if (plain || s >= 10) {
        const std::uint64_t down = s / 10 * 10, up = down + 10;
        const bool down_in = vbl + outside <= down << 2, up_in = (up << 2) + outside <= vbr;
        if (down_in != up_in) {
            // One zero dropped here already; the digits may end in more, as many as a price or
            // a measure has.
            const std::uint64_t digits = down_in ? s / 10 : s / 10 + 1;
            if (!normal) [[unlikely]] return counted(digits, k + 1);
            const int count = digits >= powers_of_ten[15] ? 16 : 15;
            return {digits, count, k + count, digits % 10 == 0};
        }
    }
    // Otherwise s or s + 1, whichever lies inside, or the nearer when both do. Neither ends in
    // a zero, unless it is 10 and s has one digit (a subnormal): a multiple of ten inside was
    // taken above.
    const std::uint64_t t = s + 1;
    const bool s_in = vbl + outside <= s << 2, t_in = (t << 2) + outside <= vbr;
    const std::uint64_t middle = (s + t) << 1;
    const std::uint64_t digits =
        s_in != t_in ? (s_in ? s : t) : (vb < middle || (vb == middle && (s & 1) == 0) ? s : t);
    if (!normal) [[unlikely]] return counted(digits, k);
    const int count = digits >= ten_to_the_16 ? 17 : 16;
    return {digits, count, k + count - 1, false};
}

// The exponent of the scientific form of every double, "e-324" to "e+308", in the bytes of one
// word from its lowest, and in its highest byte its length, 4 or 5 (from at least two digits).
struct exponent_table {
    static constexpr int first = -324, last = 308;
    std::uint64_t form[last - first + 1] = {};
    constexpr exponent_table() {
        for (int point = first; point <= last; ++point) {
            const int magnitude = point < 0 ? -point : point;
            std::uint64_t word = 'e' | static_cast<std::uint64_t>(point < 0 ? '-' : '+') << 8;
            int length = 2;
            if (magnitude >= 100) word |= std::uint64_t('0' + magnitude / 100) << (8 * length++);
            word |= std::uint64_t('0' + magnitude / 10 % 10) << (8 * length++);
            word |= std::uint64_t('0' + magnitude % 10) << (8 * length++);
            form[point - first] = word | std::uint64_t(length) << 56;
        }
    }
};
constexpr exponent_table exponents;

// The exponent of the scientific form, "e+05" or "e-300", at `q`; returns its end. Writes eight bytes.
inline char* put_exponent(char* q, int point) {
    const std::uint64_t form = exponents.form[point - exponent_table::first];
    store_bytes(q, form);
    return q + (form >> 56);
}

// put_decimal is inlined into each of its two callers: passing its argument costs more than its
// branches.
#if defined(__GNUC__) || defined(__clang__)
#define LITEDUMP_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define LITEDUMP_INLINE __forceinline
#else
#define LITEDUMP_INLINE inline
#endif

#ifdef LITEDUMP_SSE2
// Writes the digits as the script writes reals (see put_real_literal), from the digits as one
// leading character and sixteen in a vector, laid out by stores alone: no division to split
// them at the point. Writes up to 24 bytes past the literal's start.
LITEDUMP_INLINE char* put_decimal(char* q, shortest value) {
    const int point = value.point;
    // The digits scaled to seventeen places, zeros after them: the first apart, the other sixteen in lanes.
    const std::uint64_t scaled = value.digits * powers_of_ten[17 - value.count];
    const std::uint64_t first = scaled / ten_to_the_16;
    const char lead = static_cast<char>('0' + first);
    const __m128i rest = digit_characters_16(scaled - first * ten_to_the_16);
    int count = value.count;
    if (value.zeros) {
        // The digits up to the last of the rest that is not a zero (the first is not one):
        // its place from the highest bit of the mask of those that are not.
        const int zero_mask = _mm_movemask_epi8(_mm_cmpeq_epi8(rest, _mm_set1_epi8('0')));
        const auto not_zeros = static_cast<std::uint32_t>(~zero_mask) & 0xFFFF;
        count = static_cast<int>(std::bit_width(not_zeros << 1 | 1));
    }
    const auto store_rest = [&rest](char* at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), rest); };
    if (point < -4 || point >= 16) {
        // d.ddde-XX
        q[0] = lead;
        q[1] = '.';
        store_rest(q + 2);
        return put_exponent(q + (count == 1 ? 1 : count + 1), point);
    }
    if (point < 0) {
        // 0.000ddd: zeros after the point, then the digits.
        std::memcpy(q, "0.000", 5);
        q += 1 - point;
        *q = lead;
        store_rest(q + 1);
        return q + count;
    }
    q[0] = lead;
    store_rest(q + 1);
    const int whole_digits = point + 1;  // at most 16: the rest's zeros fill up to the point
    if (count <= whole_digits) {
        // A whole number: its digits, zeros up to the point, then ".0".
        q[whole_digits] = '.';
        q[whole_digits + 1] = '0';
        return q + whole_digits + 2;
    }
    // The digits after the point one place on, to make room for it.
    const __m128i fraction = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + whole_digits));
    q[whole_digits] = '.';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + whole_digits + 1), fraction);
    return q + count + 1;
}
#else
// Writes the digits as the script writes reals (see put_real_literal), their trailing zeros
// dropped first, in runs of 16, 8, 4, 2 and 1.
LITEDUMP_INLINE char* put_decimal(char* q, shortest value) {
    if (value.zeros) {
        constexpr std::pair<std::uint64_t, int> zero_runs[] = {
            {ten_to_the_16, 16}, {ten_to_the_8, 8}, {10000, 4}, {100, 2}, {10, 1}};
        for (const auto& [power, run] : zero_runs) {
            if (value.digits % power == 0) {
                value.digits /= power;
                value.count -= run;
            }
        }
    }
    const int count = value.count, point = value.point;
    if (point < -4 || point >= 16) {
        // d.ddde-XX: the digits one place on, the first moved back before the point.
        put_digits(q + 1, value.digits, count);
        q[0] = q[1];
        q[1] = '.';
        return put_exponent(q + (count == 1 ? 1 : count + 1), point);
    }
    if (point < 0) {
        // 0.000ddd: zeros after the point, then the digits.
        std::memcpy(q, "0.000", 5);
        return put_digits(q + 1 - point, value.digits, count);
    }
    const int whole_digits = point + 1;
    if (count <= whole_digits) {
        // A whole number: its digits, zeros up to the point, then ".0".
        put_digits(q, value.digits, count);
        std::memset(q + count, '0', 16);
        q[whole_digits] = '.';
        q[whole_digits + 1] = '0';
        return q + whole_digits + 2;
    }
    const std::uint64_t scale = powers_of_ten[count - whole_digits];
    const std::uint64_t whole = value.digits / scale;
    q = put_digits(q, whole, whole_digits);
    *q++ = '.';
    return put_digits(q, value.digits - whole * scale, count - whole_digits);
}
#endif

// The literal of a subnormal double or a power of two, apart so that the common case's code
// stays small.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
char* put_other_real(char* q, std::uint64_t bits) {
    return put_decimal(q, shortest_decimal<false>(bits));
}

}  // namespace

char* put_real_literal(char* q, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    *q = '-';
    q += bits >> 63;
    bits &= ~(std::uint64_t{1} << 63);
    if (bits == 0) {
        std::memcpy(q, "0.0", 3);
        return q + 3;
    }
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (fraction != 0 && bits >> 52 != 0) [[likely]] return put_decimal(q, shortest_decimal<true>(bits));
    return put_other_real(q, bits);
}

}  // namespace litedump
