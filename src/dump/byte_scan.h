#pragma once

// Sixteen-byte scans for the hot text paths: where is the first byte that needs an escape,
// where is the first byte that is not ASCII. SSE2 (every x86-64 processor) where the compiler
// offers it, a portable eight-bytes-at-a-time form elsewhere or when LITEDUMP_PORTABLE_SCAN
// is defined (the tests build both). Also which of SSSE3 and AVX2 the processor has, for the
// forms chosen at run time, and the load of a short text (under sixteen bytes) as one chunk.
// The UTF-8 lookup check's kernels are in utf8_lookup.h.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/text_escapes.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LITEDUMP_PORTABLE_SCAN)
#include <emmintrin.h>
#define LITEDUMP_SSE2 1
#endif

// Faster forms that need SSSE3 (byte shuffles) are compiled in beside the SSE2 ones and chosen
// at run time, on processors that have it.
#ifdef LITEDUMP_SSE2
#if defined(__GNUC__) || defined(__clang__)
#include <tmmintrin.h>
#define LITEDUMP_SSSE3 1
#define LITEDUMP_TARGET_SSSE3 __attribute__((target("ssse3")))
#elif defined(_MSC_VER)
#include <tmmintrin.h>
#define LITEDUMP_SSSE3 1
#define LITEDUMP_TARGET_SSSE3
#endif
#endif

// And 32-byte forms that need AVX2, chosen the same way.
#ifdef LITEDUMP_SSSE3
#include <immintrin.h>
#define LITEDUMP_AVX2 1
#if defined(__GNUC__) || defined(__clang__)
#define LITEDUMP_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define LITEDUMP_TARGET_AVX2
#endif
#endif

namespace litedump::byte_scan {

#ifdef LITEDUMP_SSSE3
inline bool has_ssse3() {
    static const bool present = [] {
#if defined(_MSC_VER) && !defined(__clang__)
        int registers[4];
        __cpuid(registers, 1);
        return (registers[2] & (1 << 9)) != 0;
#else
        return __builtin_cpu_supports("ssse3") != 0;
#endif
    }();
    return present;
}
#endif

#ifdef LITEDUMP_AVX2
// AVX2 needs the operating system to save the 32-byte registers too. The compiler's AVX2 target
// also allows POPCNT (it implies SSE4.2), and uses it for std::popcount there, so that is
// asked for as well: a virtual machine may offer the one without the other.
inline bool has_avx2() {
    static const bool present = [] {
#if defined(_MSC_VER) && !defined(__clang__)
        int registers[4];
        __cpuid(registers, 0);
        if (registers[0] < 7) return false;
        __cpuid(registers, 1);
        const bool os_saves_ymm = (registers[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
        const bool popcnt = (registers[2] & (1 << 23)) != 0;
        __cpuidex(registers, 7, 0);
        return os_saves_ymm && popcnt && (registers[1] & (1 << 5)) != 0;
#else
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
#endif
    }();
    return present;
}
#endif

constexpr int chunk_size = 16;

// Index of the lowest set bit of a non-zero mask.
inline int first_set(std::uint32_t mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<int>(index);
#else
    return __builtin_ctz(mask);
#endif
}

// A short text, in every text writer and check: one of fewer than sixteen bytes, which is one
// chunk, loaded as below without a loop over its bytes.
inline constexpr std::size_t short_text_size = 16;

// A short text, in two overlapping loads of eight or four bytes, or in
// three single bytes, without a loop over its bytes and without reading past it: its first
// eight (or four, then the last four above them) in `first`, its last eight in `last`.
struct short_text {
    std::uint64_t first = 0, last = 0;
};
inline short_text load_short_text(const unsigned char* p, std::size_t size) {
    short_text loaded;
    if (size >= 8) {
        std::memcpy(&loaded.first, p, 8);
        std::memcpy(&loaded.last, p + size - 8, 8);
    } else if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + size - 4, 4);
        loaded.first = head | std::uint64_t{tail} << 32;
    } else if (size != 0) {
        loaded.first = p[0] | std::uint64_t{p[size / 2]} << 8 | std::uint64_t{p[size - 1]} << 16;
    }
    return loaded;
}

#ifdef LITEDUMP_SSSE3
namespace detail {
// For a text of each length below sixteen, where each of its bytes lies in the sixteen bytes
// of its short_text (first, then last), for the shuffle that puts it in its place; 0x80,
// which the shuffle turns into a zero, after its end.
struct short_text_layouts {
    alignas(16) std::uint8_t index[16][16] = {};
    constexpr short_text_layouts() {
        for (int size = 0; size < 16; ++size) {
            for (int at = 0; at < 16; ++at) {
                int from = 0x80;
                if (at < size) {
                    if (size >= 8) {
                        from = at < 8 ? at : at + 16 - size;
                    } else if (size >= 4) {
                        from = at < 4 ? at : at + 8 - size;
                    } else {
                        from = at;  // first, middle, last: for three bytes all of them, for two the
                                    // middle is the last, for one the only one
                    }
                }
                index[size][at] = static_cast<std::uint8_t>(from);
            }
        }
    }
};
inline constexpr short_text_layouts short_text_layout;
}  // namespace detail

// The text of `loaded`, `size` bytes, as one chunk: each byte in its place, zeros after it.
// Built in registers, so that no load waits on stores to a buffer.
LITEDUMP_TARGET_SSSE3 inline __m128i short_text_chunk(const short_text& loaded, std::size_t size) {
    const __m128i words = _mm_set_epi64x(static_cast<long long>(loaded.last), static_cast<long long>(loaded.first));
    return _mm_shuffle_epi8(words,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(detail::short_text_layout.index[size])));
}
#endif

#ifdef LITEDUMP_SSE2

// Bit i is set when byte i of the 16 at `p` is one that a text literal must escape
// (text_escapes: apostrophe, backslash, NUL, CR, 0x1A).
inline std::uint32_t escape_mask(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    for (const text_escape& escape : text_escapes) {
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(escape.byte))));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

// Bit i is set when byte i of the 16 at `p` is not ASCII.
inline std::uint32_t non_ascii_mask(const unsigned char* p) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

#else

namespace detail {
constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;

// The eight bytes at `p` with p[i] in bits 8i to 8i+7, whatever the processor's byte order,
// so that mask bit i stands for p[i]. On little-endian processors this is the plain load; on
// big-endian ones the compiler turns the swap into a byte-reversing load.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "bytes of mixed order");
inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = ((v & 0x00000000FFFFFFFFULL) << 32) | ((v & 0xFFFFFFFF00000000ULL) >> 32);
        v = ((v & 0x0000FFFF0000FFFFULL) << 16) | ((v & 0xFFFF0000FFFF0000ULL) >> 16);
        v = ((v & 0x00FF00FF00FF00FFULL) << 8) | ((v & 0xFF00FF00FF00FF00ULL) >> 8);
    }
    return v;
}
// The high bit of each byte, gathered into eight mask bits: bit i from byte i (bits 8i to 8i+7).
// Shifted down, byte i holds 0 or 1 at bit 8i. The multiplier has bits 7 + 7k set (k = 0..7),
// so the product holds a copy of bit 8i at 8i + 7 + 7k; for k = 7 - i that is bit 56 + i, the
// mask's bit i in the top byte. The copies with i + k < 7 land below bit 56, each on a position
// of its own (8i + 7k fixes i and k), so they carry nothing into the top byte; those with
// i + k > 7 fall off above bit 63.
inline std::uint32_t gather_high_bits(std::uint64_t v) {
    return static_cast<std::uint32_t>((((v & highs) >> 7) * 0x0102040810204080ULL) >> 56);
}
// High bit set in exactly the bytes equal to c: x has a zero byte where v holds c, and a
// byte's low seven bits plus 0x7F carry into its high bit unless they are all zero.
inline std::uint64_t equal_bytes(std::uint64_t v, unsigned char c) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = v ^ (ones * c);
    return ~(((x & lows) + lows) | x | lows);
}
inline std::uint32_t escape_mask8(const unsigned char* p) {
    const std::uint64_t v = load8(p);
    std::uint64_t hits = 0;
    for (const text_escape& escape : text_escapes) hits |= equal_bytes(v, escape.byte);
    return gather_high_bits(hits);
}
}  // namespace detail

inline std::uint32_t escape_mask(const unsigned char* p) {
    return detail::escape_mask8(p) | (detail::escape_mask8(p + 8) << 8);
}

inline std::uint32_t non_ascii_mask(const unsigned char* p) {
    return detail::gather_high_bits(detail::load8(p)) | (detail::gather_high_bits(detail::load8(p + 8)) << 8);
}

#endif

}  // namespace litedump::byte_scan
