#pragma once

// The lookup check of UTF-8 (Keiser and Lemire, "Validating UTF-8 in less than one instruction
// per byte", 2021): its tables and kernels, sixteen bytes at a time with SSSE3 byte shuffles
// and 32 with AVX2. The check alone (utf8_check.cpp) and the text literal checked as it is
// written (text_literal.cpp) both run them; byte_scan.h says where those instructions exist.
//
// Each byte, with the one or three before it, is classified through three 16-entry tables of
// error kinds indexed by nibbles; the kinds that all three agree on are errors, except that a
// byte two or three after a three- or four-byte lead must be a continuation. No branch depends
// on the bytes.

#include <cstddef>
#include <cstdint>

#include "dump/byte_scan.h"

#ifdef LITEDUMP_SSSE3
namespace litedump::utf8_lookup {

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
// build each in a register, in several instructions, for every text that the straight-line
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

}  // namespace litedump::utf8_lookup
#endif
