#pragma once

// Sixteen-byte scans for the hot text paths: where is the first byte that needs an escape,
// where is the first byte that is not ASCII. SSE2 (every x86-64 processor) where the compiler
// offers it, a portable eight-bytes-at-a-time form elsewhere or when LITEDUMP_PORTABLE_SCAN
// is defined (the tests build both). Beside them the kernels of the UTF-8 lookup check, which
// both the check alone and the text literal checked as it is written use.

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

// A text of fewer than sixteen bytes, in two overlapping loads of eight or four bytes, or in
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

#ifdef LITEDUMP_SSSE3

// The lookup check of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021), sixteen bytes at a time with SSSE3 byte shuffles: each byte, with the one or
// three before it, is classified through three 16-entry tables of error kinds indexed by
// nibbles; the kinds that all three agree on are errors, except that a byte two or three
// after a three- or four-byte lead must be a continuation. No branch depends on the bytes.
namespace utf8_lookup {

inline constexpr std::uint8_t too_short = 1 << 0;   // lead byte, then ASCII or another lead
inline constexpr std::uint8_t too_long = 1 << 1;    // ASCII, then a continuation
inline constexpr std::uint8_t overlong_3 = 1 << 2;  // E0 80..9F
inline constexpr std::uint8_t too_large = 1 << 3;   // above U+10FFFF
inline constexpr std::uint8_t surrogate = 1 << 4;   // ED A0..BF
inline constexpr std::uint8_t overlong_2 = 1 << 5;  // C0 or C1
// These two share a bit: both need a first byte F_ and a second byte 8_, and their first
// bytes' low nibbles (5..F and 0) never meet, so the three lookups agree on the bit exactly
// for F5..FF 80..8F and for F0 80..8F, and for no valid pair (F1..F4 80..8F).
inline constexpr std::uint8_t too_large_1000 = 1 << 6;  // F5..FF 80..8F
inline constexpr std::uint8_t overlong_4 = 1 << 6;      // F0 80..8F
inline constexpr std::uint8_t two_conts = 1 << 7;   // continuation after continuation (unless asked for)
inline constexpr std::uint8_t carry = too_short | too_long | two_conts;

// The three tables, each indexed by one nibble: the error kinds that the first byte's high
// nibble, the first byte's low nibble and the second byte's high nibble allow.
alignas(16) inline constexpr std::uint8_t byte_1_high_table[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long, two_conts, two_conts,
    two_conts, two_conts, too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};
alignas(16) inline constexpr std::uint8_t byte_1_low_table[16] = {
    carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000 | surrogate, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000};
alignas(16) inline constexpr std::uint8_t byte_2_high_table[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_conts | overlong_3 | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short, too_short, too_short};

LITEDUMP_TARGET_SSSE3 inline __m128i table(const std::uint8_t (&entries)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
}

// The check's constants, each a byte repeated. Were the compiler to see their values, it would
// build each in a register, in two to four instructions, for every text that the straight-line
// forms check; read through an address it cannot see through, each is instead an operand of
// the instruction that needs it (or one broadcast from memory). Loops load them once as before.
struct repeated_byte {
    alignas(16) std::uint8_t bytes[16];
};
struct check_constants {
    repeated_byte low_nibble;   // 0x0F
    repeated_byte third_from;   // 0xE0 - 0x80: subtracted, leaves bit 7 for E0 and up
    repeated_byte fourth_from;  // 0xF0 - 0x80: the same for F0 and up
    repeated_byte high_bit;     // 0x80
};
constexpr repeated_byte repeated(std::uint8_t b) { return {{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}}; }
inline constexpr check_constants constants_stored = {repeated(0x0F), repeated(0xE0 - 0x80), repeated(0xF0 - 0x80),
                                                     repeated(0x80)};
inline const check_constants& constants() {
    const check_constants* at = &constants_stored;
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(at));  // the same address, but the compiler no longer knows what is there
#endif
    return *at;
}

LITEDUMP_TARGET_SSSE3 inline __m128i table(const repeated_byte& constant) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(constant.bytes));
}

LITEDUMP_TARGET_SSSE3 inline __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), table(constants().low_nibble));
}

// Error bits of each byte of `input`, given the sixteen bytes before it in `previous`.
LITEDUMP_TARGET_SSSE3 inline __m128i chunk_errors(__m128i input, __m128i previous) {
    const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i byte_1_high = _mm_shuffle_epi8(table(byte_1_high_table), high_nibbles(prev1));
    const __m128i byte_1_low = _mm_shuffle_epi8(table(byte_1_low_table), _mm_and_si128(prev1, table(constants().low_nibble)));
    const __m128i byte_2_high = _mm_shuffle_epi8(table(byte_2_high_table), high_nibbles(input));
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
    // The second and third byte after a three- or four-byte lead must be continuations: there
    // two_conts is asked for, not an error.
    const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
    const check_constants& c = constants();
    const __m128i third = _mm_subs_epu8(prev2, table(c.third_from));
    const __m128i fourth = _mm_subs_epu8(prev3, table(c.fourth_from));
    const __m128i wanted = _mm_and_si128(_mm_or_si128(third, fourth), table(c.high_bit));
    return _mm_xor_si128(wanted, special);
}

// Whether a chunk's error bits, gathered over a text, found none.
LITEDUMP_TARGET_SSSE3 inline bool no_errors(__m128i errors) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

// The context of a chunk that starts less than sixteen bytes into a text, from the text's first
// sixteen in `first`: byte i is first[i - shift], and zero where that lies before the text (a
// shuffle's negative indices give zero bytes), as the check starts from zeros.
LITEDUMP_TARGET_SSSE3 inline __m128i shifted_in_zeros(__m128i first, std::size_t shift) {
    const __m128i from = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                      _mm_set1_epi8(static_cast<char>(0 - shift)));
    return _mm_shuffle_epi8(first, from);
}

// Non-zero where the chunk ends inside a sequence: a lead byte in its last byte, a lead of
// three or four bytes in the one before, or of four in the one before that. This is what a
// chunk of ASCII after it would show as too short, for less work.
LITEDUMP_TARGET_SSSE3 inline __m128i incomplete_at_end(__m128i input) {
    const __m128i largest = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                          static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm_subs_epu8(input, largest);
}

#ifdef LITEDUMP_AVX2
// The same, 32 bytes at a time. Byte shuffles and shifts work within each 16-byte half, so the
// bytes before each half come from a register holding the previous half beside this one.
LITEDUMP_TARGET_AVX2 inline __m256i table_32(const std::uint8_t (&entries)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
}
LITEDUMP_TARGET_AVX2 inline __m256i table_32(const repeated_byte& constant) { return table_32(constant.bytes); }

// `before` is the 32 bytes sixteen before `input`: the sixteen before it, then its first sixteen.
// `c` is constants(), taken once before a loop: each constant is then one broadcast from memory.
LITEDUMP_TARGET_AVX2 inline __m256i chunk_errors_32(__m256i input, __m256i before, const check_constants& c) {
    const __m256i nibble = table_32(c.low_nibble);
    const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
    const __m256i byte_1_high =
        _mm256_shuffle_epi8(table_32(byte_1_high_table), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i byte_1_low = _mm256_shuffle_epi8(table_32(byte_1_low_table), _mm256_and_si256(prev1, nibble));
    const __m256i byte_2_high =
        _mm256_shuffle_epi8(table_32(byte_2_high_table), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    const __m256i third =
        _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 14), table_32(c.third_from));
    const __m256i fourth =
        _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 13), table_32(c.fourth_from));
    const __m256i wanted =
        _mm256_and_si256(_mm256_or_si256(third, fourth), table_32(c.high_bit));
    return _mm256_xor_si256(wanted, special);
}

LITEDUMP_TARGET_AVX2 inline bool no_errors(__m256i errors) { return _mm256_testz_si256(errors, errors) != 0; }

// The context of a chunk at a text's start, as chunk_errors_32 wants it: zeros, then the
// chunk's own first sixteen bytes.
LITEDUMP_TARGET_AVX2 inline __m256i before_start(__m256i first) {
    return _mm256_permute2x128_si256(first, first, 0x08);
}

LITEDUMP_TARGET_AVX2 inline __m256i load_32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The same for 32 bytes.
LITEDUMP_TARGET_AVX2 inline __m256i incomplete_at_end_32(__m256i input) {
    const __m256i largest = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                             static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, largest);
}

// The check of a text of 64 bytes or more, 32 bytes at a time; the last bytes, fewer than 32,
// in the text's last 32, which overlap bytes checked already (checking a byte twice changes
// nothing). A chunk's context, the bytes before it as the shuffles within 16-byte halves want
// them, is loaded from the text sixteen bytes before it, so that no register carries a chunk
// over to the next; only a first chunk at the text's start takes zeros instead.
LITEDUMP_TARGET_AVX2 inline bool is_valid_32(const unsigned char* const begin, const unsigned char* const end) {
    // ASCII needs no more than a look at each chunk, for as long as it lasts. As context, ASCII
    // counts like the zeros the check starts from: neither leads a sequence.
    const unsigned char* p = begin;
    while (end - p >= 32 && _mm256_movemask_epi8(load_32(p)) == 0) p += 32;
    // From there every chunk is checked, with no branch on its bytes: in text that mixes ASCII
    // and other characters, such a branch would be mispredicted time and again.
    __m256i errors = _mm256_setzero_si256();
    const check_constants& c = constants();  // read once, before the loop
    // Two chunks a step, which pays the loop's own count once for both; the first two at the
    // text's start (which has 64 bytes or more) with zeros before them.
    if (p == begin) {
        const __m256i first = load_32(p);
        errors = chunk_errors_32(first, before_start(first), c);
        errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p + 32), load_32(p + 16), c));
        p += 64;
    }
    if (end - p >= 64) {
        for (const unsigned char* const last_pair = end - 64; p <= last_pair; p += 64) {
            errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p), load_32(p - 16), c));
            errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p + 32), load_32(p + 16), c));
        }
    }
    if (end - p >= 32) {
        errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p), load_32(p - 16), c));
        p += 32;
    }
    const __m256i last = load_32(end - 32);
    if (p != end) errors = _mm256_or_si256(errors, chunk_errors_32(last, load_32(end - 48), c));
    errors = _mm256_or_si256(errors, incomplete_at_end_32(last));
    return no_errors(errors);
}
#endif

}  // namespace utf8_lookup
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
