#include "dump/value_literal.h"

#include "dump/byte_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace litedump {
namespace {

constexpr std::string_view largest_float = "3.4028234663852886e+38";

// The escape written for each byte that a text literal cannot hold as it is, or 0.
// The apostrophe is doubled; backslash escapes are on in the server's default mode, so a
// backslash must be escaped too; NUL, CR and 0x1A do not survive the stock client raw.
struct text_escapes {
    char replacement[256] = {};
    constexpr text_escapes() {
        replacement[static_cast<unsigned char>('\'')] = '\'';
        replacement[static_cast<unsigned char>('\\')] = '\\';
        replacement[0x00] = '0';
        replacement[static_cast<unsigned char>('\r')] = 'r';
        replacement[0x1A] = 'Z';
    }
};
constexpr text_escapes escapes;

// Copies one chunk of text to `q`, each byte that needs it replaced by its escape; returns
// the new end of the output. Reads chunk_size bytes at `p` and, when a byte is escaped, up to
// chunk_size bytes more past it; `size` (at most chunk_size) is how many of them are text.
inline char* put_text_chunk(char* q, const unsigned char* p, std::size_t size) {
    std::uint32_t mask = byte_scan::escape_mask(p) & ((std::uint32_t{1} << size) - 1);
    std::memcpy(q, p, byte_scan::chunk_size);
    std::size_t from = 0;  // first byte of the chunk not yet accounted for in q
    while (mask != 0) {
        // q already holds the bytes before this one; write the escape, then the chunk's rest.
        const auto at = static_cast<std::size_t>(byte_scan::first_set(mask));
        mask &= mask - 1;
        q += at - from;
        const unsigned char c = p[at];
        q[0] = c == '\'' ? '\'' : '\\';
        q[1] = escapes.replacement[c];
        q += 2;
        from = at + 1;
        std::memcpy(q, p + from, byte_scan::chunk_size);
    }
    return q + (size - from);
}

// Writes the quoted, escaped text at `q`; needs text_bound(text) bytes there.
char* put_text(char* q, std::string_view text) {
    *q++ = '\'';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Chunks read straight from the text while two chunks' worth remain; the last bytes are
    // copied to a padded buffer first, so that no read goes past the text.
    for (; end - p >= 2 * byte_scan::chunk_size; p += byte_scan::chunk_size) {
        q = put_text_chunk(q, p, byte_scan::chunk_size);
    }
    unsigned char tail[3 * byte_scan::chunk_size];
    const auto tail_size = static_cast<std::size_t>(end - p);
    std::memcpy(tail, p, tail_size);
    std::memset(tail + tail_size, ' ', sizeof tail - tail_size);
    for (std::size_t at = 0; at < tail_size; at += byte_scan::chunk_size) {
        const std::size_t size = tail_size - at < byte_scan::chunk_size ? tail_size - at : byte_scan::chunk_size;
        q = put_text_chunk(q, tail + at, size);
    }
    *q++ = '\'';
    return q;
}

// Room for the worst case, every byte escaped, plus a chunk of slack for whole-chunk copies.
constexpr std::size_t text_bound(std::size_t size) { return 2 * size + 2 + byte_scan::chunk_size; }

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

char* put_integer(char* q, std::int64_t value) {
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    // The magnitude as unsigned, so that the smallest value has one too.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char* start = put_digits_before(end, magnitude);
    if (value < 0) *--start = '-';
    const auto length = static_cast<std::size_t>(end - start);
    std::memcpy(q, start, length);
    return q + length;
}

// The two upper-case hex digits of every byte value.
struct hex_pairs {
    char digits[256][2] = {};
    constexpr hex_pairs() {
        constexpr char hex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = hex[b >> 4];
            digits[b][1] = hex[b & 0x0F];
        }
    }
};
constexpr hex_pairs hex_of;

#ifdef LITEDUMP_SSE2
// The upper-case hex digit of each nibble in `nibbles` (each byte 0..15): '0' + n, and 7 more
// for the letters.
inline __m128i hex_digits(__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '9' - 1));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}
#endif

char* put_bytes(char* q, std::string_view bytes) {
    *q++ = 'X';
    *q++ = '\'';
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
#ifdef LITEDUMP_SSE2
    // Sixteen bytes become thirty-two digits: high and low nibbles side by side, interleaved.
    for (; end - p >= 16; p += 16, q += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = hex_digits(_mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)));
        const __m128i low = hex_digits(_mm_and_si128(v, _mm_set1_epi8(0x0F)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; p != end; ++p, q += 2) std::memcpy(q, hex_of.digits[*p], 2);
    *q++ = '\'';
    return q;
}

}  // namespace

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

// Writes the shortest decimal form of a finite double that reads back as the same double.
char* put_real(char* q, double value) {
    if (char* end = put_short_fixed_real(q, value)) return end;
    // to_chars in scientific form yields the shortest round-trip digits: "-d.ddde+XX".
    char shortest[32];
    const char* const shortest_end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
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

std::size_t literal_bound(const cell_value& value) {
    switch (value.kind) {
        case value_kind::text:
            return text_bound(value.bytes.size());
        case value_kind::bytes:
            return 2 * value.bytes.size() + 3;
        default:
            return 32;  // NULL, an integer, a real
    }
}

char* put_value_literal(char* q, const cell_value& value) {
    constexpr std::string_view null = "NULL";
    switch (value.kind) {
        case value_kind::text:
            if (!value.bytes.empty()) return put_text(q, value.bytes);
            break;
        case value_kind::null:
            break;
        case value_kind::integer:
            return put_integer(q, value.integer);
        case value_kind::real:
            if (std::isinf(value.real)) {
                if (value.real < 0) *q++ = '-';
                std::memcpy(q, largest_float.data(), largest_float.size());
                return q + largest_float.size();
            }
            if (std::isnan(value.real)) break;  // the database stores NaN as null; kept so for any caller
            return put_real(q, value.real);
        case value_kind::bytes:
            return put_bytes(q, value.bytes);
    }
    std::memcpy(q, null.data(), null.size());
    return q + null.size();
}

void append_value_literal(std::string& out, const cell_value& value) {
    const std::size_t start = out.size();
    out.resize(start + literal_bound(value));
    char* const end = put_value_literal(out.data() + start, value);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string format_value_literal(const cell_value& value) {
    std::string out;
    append_value_literal(out, value);
    return out;
}

}  // namespace litedump
