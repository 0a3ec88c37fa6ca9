// One value as its literal: the switch on its kind, the hex digits of a bytes value and the
// room any value needs. The row statement (insert_data.h) writes each value through here.

#include "dump/value_literal.h"

#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"
#include "dump/number_literal.h"
#include "dump/text_literal.h"

namespace litedump {
namespace {

constexpr std::string_view largest_float = "3.4028234663852886e+38";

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

// The digits of the bytes of `v`, of its first eight bytes in `first` and of the others in `second`:
// high and low nibbles side by side, interleaved.
inline void hex_digits_of(__m128i v, __m128i& first, __m128i& second) {
    const __m128i high = hex_digits(_mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)));
    const __m128i low = hex_digits(_mm_and_si128(v, _mm_set1_epi8(0x0F)));
    first = _mm_unpacklo_epi8(high, low);
    second = _mm_unpackhi_epi8(high, low);
}

// The 32 digits of the sixteen bytes at `p`.
inline void put_hex_chunk_16(char* q, const unsigned char* p) {
    __m128i first, second;
    hex_digits_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first, second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), second);
}

// The sixteen digits of the eight bytes at `p`.
inline void put_hex_chunk_8(char* q, const unsigned char* p) {
    __m128i first, second;
    hex_digits_of(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), first, second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), first);
}
#endif

}  // namespace

char* put_hex_digits(char* q, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
#ifdef LITEDUMP_SSE2
    // Each byte's digits depend on that byte alone and land at twice its offset, so the last
    // chunk may overlap the one before it: it ends where the bytes end, and writing the same
    // digits again changes nothing. No loop over the last bytes one at a time.
    if (size >= 16) {
        for (std::size_t at = 0; at + 16 <= size; at += 16) put_hex_chunk_16(q + 2 * at, p + at);
        put_hex_chunk_16(q + 2 * (size - 16), p + size - 16);
        return q + 2 * size;
    }
    if (size >= 8) {
        put_hex_chunk_8(q, p);
        put_hex_chunk_8(q + 2 * (size - 8), p + size - 8);
        return q + 2 * size;
    }
#endif
    for (const auto* const end = p + size; p != end; ++p, q += 2) std::memcpy(q, hex_of.digits[*p], 2);
    return q;
}

namespace detail {

char* put_infinity_literal(char* q, bool negative) {
    if (negative) *q++ = '-';
    std::memcpy(q, largest_float.data(), largest_float.size());
    return q + largest_float.size();
}

char* put_bytes_literal(char* q, std::string_view bytes) {
    *q++ = 'X';
    *q++ = '\'';
    q = put_hex_digits(q, bytes);
    *q++ = '\'';
    return q;
}

char* put_null_literal(char* q) {
    constexpr std::string_view null = "NULL";
    std::memcpy(q, null.data(), null.size());
    return q + null.size();
}

}  // namespace detail

char* put_value_literal(char* q, const cell_value& value) { return put_value_literal_inline(q, value); }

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