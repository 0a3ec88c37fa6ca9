#pragma once

// The building blocks of the lookup check of UTF-8 (utf8_check.h), for the check itself and
// for the text literal's writer, which checks long texts as it escapes them, in one pass.

#include <cstdint>

#include "dump/byte_scan.h"

namespace litedump {

#ifdef LITEDUMP_SSSE3

// The lookup check of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021), sixteen bytes at a time with SSSE3 byte shuffles: each byte, with the one or
// three before it, is classified through three 16-entry tables of error kinds indexed by
// nibbles; the kinds that all three agree on are errors, except that a byte two or three
// after a three- or four-byte lead must be a continuation. No branch depends on the bytes.
namespace utf8_lookup {

constexpr std::uint8_t too_short = 1 << 0;   // lead byte, then ASCII or another lead
constexpr std::uint8_t too_long = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t overlong_3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t too_large = 1 << 3;   // above U+10FFFF
constexpr std::uint8_t surrogate = 1 << 4;   // ED A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;  // C0 or C1
// These two share a bit: both need a first byte F_ and a second byte 8_, and their first
// bytes' low nibbles (5..F and 0) never meet, so the three lookups agree on the bit exactly
// for F5..FF 80..8F and for F0 80..8F, and for no valid pair (F1..F4 80..8F).
constexpr std::uint8_t too_large_1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t overlong_4 = 1 << 6;      // F0 80..8F
constexpr std::uint8_t two_conts = 1 << 7;   // continuation after continuation (unless asked for)
constexpr std::uint8_t carry = too_short | too_long | two_conts;

// The three tables, each indexed by one nibble: the error kinds that the first byte's high
// nibble, the first byte's low nibble and the second byte's high nibble allow.
alignas(16) constexpr std::uint8_t byte_1_high_table[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long, two_conts, two_conts,
    two_conts, two_conts, too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};
alignas(16) constexpr std::uint8_t byte_1_low_table[16] = {
    carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000 | surrogate, carry | too_large | too_large_1000,
    carry | too_large | too_large_1000};
alignas(16) constexpr std::uint8_t byte_2_high_table[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_conts | overlong_3 | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short, too_short, too_short};

LITEDUMP_TARGET_SSSE3 inline __m128i table(const std::uint8_t (&entries)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
}

LITEDUMP_TARGET_SSSE3 inline __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// Error bits of each byte of `input`, given the sixteen bytes before it in `previous`.
LITEDUMP_TARGET_SSSE3 inline __m128i chunk_errors(__m128i input, __m128i previous) {
    const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i byte_1_high = _mm_shuffle_epi8(table(byte_1_high_table), high_nibbles(prev1));
    const __m128i byte_1_low = _mm_shuffle_epi8(table(byte_1_low_table), _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
    const __m128i byte_2_high = _mm_shuffle_epi8(table(byte_2_high_table), high_nibbles(input));
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
    // The second and third byte after a three- or four-byte lead must be continuations: there
    // two_conts is asked for, not an error.
    const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i wanted = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(wanted, special);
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

LITEDUMP_TARGET_AVX2 inline __m256i chunk_errors_32(__m256i input, __m256i previous) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i before = _mm256_permute2x128_si256(previous, input, 0x21);  // previous's high half, input's low
    const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
    const __m256i byte_1_high =
        _mm256_shuffle_epi8(table_32(byte_1_high_table), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i byte_1_low = _mm256_shuffle_epi8(table_32(byte_1_low_table), _mm256_and_si256(prev1, nibble));
    const __m256i byte_2_high =
        _mm256_shuffle_epi8(table_32(byte_2_high_table), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    const __m256i third =
        _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 14), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(_mm256_alignr_epi8(input, before, 13), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i wanted =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(wanted, special);
}

// The same for 32 bytes.
LITEDUMP_TARGET_AVX2 inline __m256i incomplete_at_end_32(__m256i input) {
    const __m256i largest = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                             static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, largest);
}

#endif
}  // namespace utf8_lookup

#endif

}  // namespace litedump
