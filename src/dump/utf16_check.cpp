// The check of a UTF-16 database's text as stored, eight units a step with SSE2, before the
// library converts it and quietly mends what is not valid; the table reader checks names with it.

#include "dump/utf16_check.h"

#include <cstddef>
#include <cstdint>

#include "dump/byte_scan.h"

namespace litedump {

bool is_valid_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return false;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    bool want_low = false;  // the unit before was a high surrogate
#ifdef LITEDUMP_SSE2
    // Eight units at a time. A unit loaded as a 16-bit lane keeps its high bits in the lane's
    // high byte when little-endian, in its low byte when big-endian.
    const int kind_bits = big_endian ? 0x00FC : 0xFC00, high_kind = big_endian ? 0x00D8 : 0xD800,
              low_kind = big_endian ? 0x00DC : 0xDC00;
    const __m128i kind_mask = _mm_set1_epi16(static_cast<short>(kind_bits));
    const __m128i highs = _mm_set1_epi16(static_cast<short>(high_kind));
    const __m128i lows = _mm_set1_epi16(static_cast<short>(low_kind));
    for (; bytes.size() - i >= 16; i += 16) {
        const __m128i kinds = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), kind_mask);
        // Two mask bits per unit.
        const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(kinds, highs)));
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(kinds, lows)));
        if ((high | low) == 0 && !want_low) continue;  // no surrogate: the common case
        // Valid exactly when the low surrogates are the units right after the high ones.
        if (low != (((high << 2) | (want_low ? 3U : 0U)) & 0xFFFF)) return false;
        want_low = (high & 0x8000) != 0;
    }
#endif
    const std::size_t high_byte = big_endian ? 0 : 1;  // which byte of a unit holds its high bits
    for (; i < bytes.size(); i += 2) {
        // Only the high byte tells a surrogate: D8..DB high, DC..DF low.
        const unsigned kind = p[i + high_byte] & 0xFC;
        const bool is_high = kind == 0xD8, is_low = kind == 0xDC;
        if (is_low != want_low) return false;
        want_low = is_high;
    }
    return !want_low;
}

}  // namespace litedump
