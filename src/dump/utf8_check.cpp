#include "dump/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"

namespace litedump {
namespace {

// A shift-based DFA over the well-formed byte sequences of the Unicode standard (which rule
// out overlong forms, surrogates and code points above U+10FFFF). Each state is a bit
// offset; transitions[byte] holds, at each state's offset, the offset of the next state, so
// one step is a load and a shift.
enum state : std::uint8_t {
    error = 0,
    accept = 6,
    tail1 = 12,  // one continuation byte to go
    tail2 = 18,
    tail3 = 24,
    after_e0 = 30,  // second byte A0..BF
    after_ed = 36,  // second byte 80..9F
    after_f0 = 42,  // second byte 90..BF
    after_f4 = 48,  // second byte 80..8F
};

struct dfa {
    std::uint64_t transitions[256] = {};

    constexpr void add(unsigned first, unsigned last, state from, state to) {
        for (unsigned b = first; b <= last; ++b) transitions[b] |= std::uint64_t{to} << from;
    }
    constexpr dfa() {
        add(0x00, 0x7F, accept, accept);
        add(0xC2, 0xDF, accept, tail1);
        add(0xE0, 0xE0, accept, after_e0);
        add(0xE1, 0xEC, accept, tail2);
        add(0xED, 0xED, accept, after_ed);
        add(0xEE, 0xEF, accept, tail2);
        add(0xF0, 0xF0, accept, after_f0);
        add(0xF1, 0xF3, accept, tail3);
        add(0xF4, 0xF4, accept, after_f4);
        add(0x80, 0xBF, tail1, accept);
        add(0x80, 0xBF, tail2, tail1);
        add(0x80, 0xBF, tail3, tail2);
        add(0xA0, 0xBF, after_e0, tail1);
        add(0x80, 0x9F, after_ed, tail1);
        add(0x90, 0xBF, after_f0, tail2);
        add(0x80, 0x8F, after_f4, tail2);
        // Every byte not added leads to the error state, offset 0, which only leads to itself.
    }
};
constexpr dfa utf8_dfa;

// Only the low six bits of a state word are the state. The bits above are left as they are:
// masking the shift count is all that is needed, and the processor's shift does it anyway.
inline std::uint64_t step(std::uint64_t current, unsigned char byte) {
    return utf8_dfa.transitions[byte] >> (current & 63);
}
inline bool state_is(std::uint64_t current, state s) { return (current & 63) == s; }

// Whether a chunk must go through the DFA: an ASCII chunk between characters is valid as it is.
inline bool needs_dfa(std::uint64_t current, const unsigned char* p) {
    return !state_is(current, accept) || byte_scan::non_ascii_mask(p) != 0;
}

inline std::uint64_t run_chunk(std::uint64_t current, const unsigned char* p) {
    for (int i = 0; i < byte_scan::chunk_size; ++i) current = step(current, p[i]);
    return current;
}

// Runs the DFA from `current` over [p, end); returns the final state word.
std::uint64_t run(std::uint64_t current, const unsigned char* p, const unsigned char* const end) {
    while (end - p >= byte_scan::chunk_size) {
        if (needs_dfa(current, p)) {
            current = run_chunk(current, p);
            if (state_is(current, error)) return current;
        }
        p += byte_scan::chunk_size;
    }
    while (p != end) current = step(current, *p++);
    return current;
}

// Below this length a text is checked in one piece.
constexpr std::size_t split_length = 96;

}  // namespace

// The DFA check of a whole text, for processors without SSSE3.
bool is_valid_utf8_dfa(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    if (text.size() < split_length) return state_is(run(accept, begin, end), accept);

    // Each DFA step waits for the one before, so a long text is checked as two halves side
    // by side, which keeps the processor twice as busy. The halves meet where a character
    // starts: the text is valid exactly when both halves are.
    const unsigned char* middle = begin + text.size() / 2;
    for (int i = 0; (*middle & 0xC0) == 0x80; ++i, ++middle) {
        if (i == 3) return false;  // no character has four continuation bytes
    }
    const unsigned char* a = begin;
    const unsigned char* b = middle;
    std::uint64_t state_a = accept, state_b = accept;
    while (middle - a >= byte_scan::chunk_size && end - b >= byte_scan::chunk_size) {
        const bool dfa_a = needs_dfa(state_a, a), dfa_b = needs_dfa(state_b, b);
        if (dfa_a && dfa_b) {
            for (int i = 0; i < byte_scan::chunk_size; ++i) {
                state_a = step(state_a, a[i]);
                state_b = step(state_b, b[i]);
            }
        } else if (dfa_a) {
            state_a = run_chunk(state_a, a);
        } else if (dfa_b) {
            state_b = run_chunk(state_b, b);
        }
        if (state_is(state_a, error) || state_is(state_b, error)) return false;
        a += byte_scan::chunk_size;
        b += byte_scan::chunk_size;
    }
    return state_is(run(state_a, a, middle), accept) && state_is(run(state_b, b, end), accept);
}

namespace {

#ifdef LITEDUMP_SSSE3

// The lookup check of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021), sixteen bytes at a time with SSSE3 byte shuffles: each byte, with the one or
// three before it, is classified through three 16-entry tables of error kinds indexed by
// nibbles; the kinds that all three agree on are errors, except that a byte two or three
// after a three- or four-byte lead must be a continuation. No branch depends on the bytes.
namespace lookup {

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

// `before` is the 32 bytes sixteen before `input`: the sixteen before it, then its first sixteen.
LITEDUMP_TARGET_AVX2 inline __m256i chunk_errors_32(__m256i input, __m256i before) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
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
LITEDUMP_TARGET_AVX2 bool is_valid_32(const unsigned char* const begin, const unsigned char* const end) {
    // ASCII needs no more than a look at each chunk, for as long as it lasts. As context, ASCII
    // counts like the zeros the check starts from: neither leads a sequence.
    const unsigned char* p = begin;
    while (end - p >= 32 && _mm256_movemask_epi8(load_32(p)) == 0) p += 32;
    // From there every chunk is checked, with no branch on its bytes: in text that mixes ASCII
    // and other characters, such a branch would be mispredicted time and again.
    __m256i errors = _mm256_setzero_si256();
    // Two chunks a step, which pays the loop's own count once for both; the first two at the
    // text's start (which has 64 bytes or more) with zeros before them.
    if (p == begin) {
        const __m256i first = load_32(p);
        errors = chunk_errors_32(first, _mm256_permute2x128_si256(first, first, 0x08));  // zeros, then its first half
        errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p + 32), load_32(p + 16)));
        p += 64;
    }
    if (end - p >= 64) {
        for (const unsigned char* const last_pair = end - 64; p <= last_pair; p += 64) {
            errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p), load_32(p - 16)));
            errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p + 32), load_32(p + 16)));
        }
    }
    if (end - p >= 32) {
        errors = _mm256_or_si256(errors, chunk_errors_32(load_32(p), load_32(p - 16)));
        p += 32;
    }
    const __m256i last = load_32(end - 32);
    if (p != end) errors = _mm256_or_si256(errors, chunk_errors_32(last, load_32(end - 48)));
    errors = _mm256_or_si256(errors, incomplete_at_end_32(last));
    return _mm256_testz_si256(errors, errors) != 0;
}
#endif

LITEDUMP_TARGET_SSSE3 inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `wide`: with the 32-byte form for the first part of a long text (only where AVX2 runs).
LITEDUMP_TARGET_SSSE3 bool is_valid(std::string_view text, bool wide) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    if (text.size() < 16) {
        // Short texts, the most common kind, in two overlapping loads of eight or four bytes
        // (or three single bytes), with no loop over the bytes: plain ASCII needs no more than
        // a look at them; other text is shuffled from them into one chunk, zeros after it.
        const byte_scan::short_text loaded = byte_scan::load_short_text(begin, text.size());
        if (((loaded.first | loaded.last) & 0x8080808080808080ULL) == 0) return true;
        const __m128i input = byte_scan::short_text_chunk(loaded, text.size());
        // A sequence left incomplete at the end shows as too short before the zeros.
        const __m128i errors = chunk_errors(input, _mm_setzero_si128());
        return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
    }
#ifdef LITEDUMP_AVX2
    if (wide && text.size() >= 64) return is_valid_32(begin, end);
#endif
    __m128i previous = _mm_setzero_si128();
    __m128i errors = _mm_setzero_si128();
    bool previous_ascii = true;
    const unsigned char* p = begin;
    for (; end - p >= 16; p += 16) {
        const __m128i input = load(p);
        const bool ascii = _mm_movemask_epi8(input) == 0;
        // ASCII after ASCII is valid as it stands; the branch is predictable in text of one kind.
        if (!(ascii && previous_ascii)) errors = _mm_or_si128(errors, chunk_errors(input, previous));
        previous = input;
        previous_ascii = ascii;
    }
    if (p != end) {
        // The last sixteen bytes, overlapping what was checked already (checking a byte twice
        // changes nothing), with the three bytes before them as their context. Those lie in the
        // text's first sixteen bytes when it is shorter than 32: shuffled into place from there.
        const __m128i last = load(end - 16);
        __m128i before_last;
        if (text.size() >= 32) {
            before_last = load(end - 32);
        } else {
            const __m128i shift = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm_set1_epi8(static_cast<char>(text.size() - 32)));
            before_last = _mm_shuffle_epi8(load(begin), shift);  // negative indices give zero bytes
        }
        errors = _mm_or_si128(errors, chunk_errors(last, before_last));
        previous = last;
    }
    errors = _mm_or_si128(errors, incomplete_at_end(previous));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace lookup

#endif

}  // namespace

bool utf8_lookup_available() {
#ifdef LITEDUMP_SSSE3
    return byte_scan::has_ssse3();
#else
    return false;
#endif
}

bool is_valid_utf8_lookup(std::string_view text) {
#ifdef LITEDUMP_SSSE3
    return lookup::is_valid(text, false);
#else
    return is_valid_utf8_dfa(text);
#endif
}

bool utf8_wide_lookup_available() {
#ifdef LITEDUMP_AVX2
    return byte_scan::has_ssse3() && byte_scan::has_avx2();
#else
    return false;
#endif
}

bool is_valid_utf8_wide_lookup(std::string_view text) {
#ifdef LITEDUMP_AVX2
    return lookup::is_valid(text, true);
#else
    return is_valid_utf8_dfa(text);
#endif
}

bool is_valid_utf8(std::string_view text) {
#ifdef LITEDUMP_SSSE3
    if (byte_scan::has_ssse3()) return lookup::is_valid(text, byte_scan::has_avx2());
#endif
    return is_valid_utf8_dfa(text);
}

}  // namespace litedump
