// A UTF-16 database's text, as stored, converted to UTF-8 by the row loop itself, checked as
// it goes: runs of ASCII sixteen units a step, other units one at a time.

#include "dump/utf16_to_utf8.h"

#include <bit>
#include <cstdint>

#include "dump/byte_scan.h"

namespace litedump {

namespace {

template <bool big_endian>
inline unsigned unit_at(const unsigned char* p) {
    return big_endian ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

// Writes the unit at `from`, not ASCII, or the pair that starts there, moving `out` and `from`
// past it; false for a lone surrogate. `end` is the end of the text.
template <bool big_endian>
inline bool put_wide_unit(char*& out, const unsigned char*& from, const unsigned char* const end) {
    char* const q = out;
    const unsigned unit = unit_at<big_endian>(from);
    if (unit < 0x800) {
        q[0] = static_cast<char>(0xC0 | unit >> 6);
        q[1] = static_cast<char>(0x80 | (unit & 0x3F));
        out += 2;
        from += 2;
    } else if ((unit & 0xF800) != 0xD800) {
        q[0] = static_cast<char>(0xE0 | unit >> 12);
        q[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        q[2] = static_cast<char>(0x80 | (unit & 0x3F));
        out += 3;
        from += 2;
    } else {
        // A surrogate: a high one, D800..DBFF, and a low one, DC00..DFFF, right after it.
        if (unit >= 0xDC00 || end - from < 4) return false;
        const unsigned low = unit_at<big_endian>(from + 2);
        if ((low & 0xFC00) != 0xDC00) return false;
        const std::uint32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        q[0] = static_cast<char>(0xF0 | code_point >> 18);
        q[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
        q[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        q[3] = static_cast<char>(0x80 | (code_point & 0x3F));
        out += 4;
        from += 4;
    }
    return true;
}

template <bool big_endian>
char* put_utf8(char* q, const unsigned char* p, const unsigned char* const end) {
#ifdef LITEDUMP_SSE2
    // Sixteen units at a time: a unit loaded as a 16-bit lane is ASCII when no bit of the lane
    // but its low seven is set (the low byte's, read little-endian; the high byte's, big-endian).
    // The sixteen are stored as bytes whatever they are, and the output taken up to the first
    // that is not ASCII, which is written on its own; the next sixteen start after it. The
    // store stays within the room: three bytes a unit for the sixteen units still to come.
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(big_endian ? 0x80FF : 0xFF80));
    const auto low_bytes = [](__m128i units) { return big_endian ? _mm_srli_epi16(units, 8) : units; };
    const auto ascii_lanes = [&](__m128i units) {
        return _mm_cmpeq_epi16(_mm_and_si128(units, above_ascii), _mm_setzero_si128());
    };
    while (end - p >= 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(low_bytes(first), low_bytes(second)));
        // A bit a unit.
        const auto ascii =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_lanes(first), ascii_lanes(second))));
        if (ascii == 0xFFFF) {
            q += 16;
            p += 32;
            continue;
        }
        const int ascii_units = std::countr_one(ascii);
        q += ascii_units;
        p += 2 * ascii_units;
        // That unit and any more that follow it (words of a script other than Latin).
        do {
            if (!put_wide_unit<big_endian>(q, p, end)) return nullptr;
        } while (p != end && unit_at<big_endian>(p) >= 0x80);
    }
#endif
    while (p != end) {
        const unsigned unit = unit_at<big_endian>(p);
        if (unit < 0x80) {
            *q++ = static_cast<char>(unit);
            p += 2;
        } else if (!put_wide_unit<big_endian>(q, p, end)) {
            return nullptr;
        }
    }
    return q;
}

}  // namespace

char* put_utf8_of_utf16(char* q, std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return nullptr;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    return big_endian ? put_utf8<true>(q, p, end) : put_utf8<false>(q, p, end);
}

}  // namespace litedump
