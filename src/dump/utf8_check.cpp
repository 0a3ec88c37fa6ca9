// The UTF-8 check in each of its forms: the plain decoder that is the contract, the DFA for
// processors without SSSE3, and the lookup check (utf8_lookup.h) with SSSE3 or AVX2, chosen
// by processor; the text literal checked as it is written runs the same lookup kernels.

#include "dump/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"
#include "dump/utf8_lookup.h"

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

// One character at a time, by the Unicode standard's definition of well-formed UTF-8.
bool is_valid_utf8_scalar(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t code_point;
        if (lead < 0x80) {
            length = 1, code_point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code_point = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code_point = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code_point = lead & 0x07u;
        } else {
            return false;  // a continuation byte first, or F8..FF
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code_point < smallest[length]) return false;  // overlong
        if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;  // a surrogate
        if (code_point > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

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

// The lookup check (see utf8_lookup.h for its kernels): a whole text, with no branch on its bytes
// past a first run of ASCII.
namespace lookup {

using namespace utf8_lookup;

LITEDUMP_TARGET_SSSE3 inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `wide`: with the 32-byte form for the first part of a long text (only where AVX2 runs).
LITEDUMP_TARGET_SSSE3 bool is_valid(std::string_view text, bool wide) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    if (text.size() < byte_scan::short_text_size) {
        // Short texts, the most common kind, in two overlapping loads of eight or four bytes
        // (or three single bytes), with no loop over the bytes: plain ASCII needs no more than
        // a look at them; other text is shuffled from them into one chunk, zeros after it.
        const byte_scan::short_text loaded = byte_scan::load_short_text(begin, text.size());
        if (((loaded.first | loaded.last) & 0x8080808080808080ULL) == 0) return true;
        const __m128i input = byte_scan::short_text_chunk(loaded, text.size());
        // A sequence left incomplete at the end shows as too short before the zeros.
        return no_errors(chunk_errors(input, _mm_setzero_si128()));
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
            before_last = shifted_in_zeros(load(begin), 32 - text.size());
        }
        errors = _mm_or_si128(errors, chunk_errors(last, before_last));
        previous = last;
    }
    errors = _mm_or_si128(errors, incomplete_at_end(previous));
    return no_errors(errors);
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
