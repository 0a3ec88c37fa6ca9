#include "dump/text_literal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"

namespace litedump {
namespace {

// The character written before an escaped byte's letter: an apostrophe is doubled, the others
// take a backslash.
constexpr char escape_character(const text_escape& escape) { return escape.byte == '\'' ? '\'' : '\\'; }

// The two bytes that each byte needing an escape becomes: its escape character and its letter.
struct escape_pairs {
    char pair[256][2] = {};
    constexpr escape_pairs() {
        for (const text_escape& escape : text_escapes) {
            pair[escape.byte][0] = escape_character(escape);
            pair[escape.byte][1] = escape.letter;
        }
    }
};
constexpr escape_pairs escape_pair_of;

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
        std::memcpy(q, escape_pair_of.pair[p[at]], 2);
        q += 2;
        from = at + 1;
        std::memcpy(q, p + from, byte_scan::chunk_size);
    }
    return q + (size - from);
}

// The 16-byte form with a step per escape, which every processor runs: where there is no
// SSSE3 to expand with.
char* put_escaped_text_16(char* q, const unsigned char* p, const unsigned char* const end) {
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
    return q;
}

#ifdef LITEDUMP_SSSE3
// The expanding forms write a chunk with escapes without a loop over its escapes: each group
// of eight bytes, with the mask m of its bytes that need an escape, becomes its 8 + popcount(m)
// bytes of output through one byte shuffle and one 16-byte store.
//
// The shuffle's source holds, in bytes 0 to 7, the group's bytes with each escaped one
// replaced by its letter, and in bytes 8 to 15 each byte's escape character; row m of the
// table below picks for each output byte either the letter or byte i, or the escape
// character 8 + i before it. The unused end of a row picks zeros, which the next store
// overwrites.
//
// Both tables are looked up by twice the mask, which a group's bits shifted down to bit 1
// give with one mask of their own, and which addresses a row by the processor's largest
// index scale (8): one index register for both loads, and no shift to make it.
struct group_expansion {
    alignas(16) unsigned char row[256][16] = {};
    unsigned char length[512] = {};  // at 2m: 8 + popcount(m), how far the output advances
    constexpr group_expansion() {
        for (int mask = 0; mask < 256; ++mask) {
            int at = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i & 1) != 0) row[mask][at++] = static_cast<unsigned char>(8 + i);
                row[mask][at++] = static_cast<unsigned char>(i);
            }
            length[2 * mask] = static_cast<unsigned char>(at);
            for (; at < 16; ++at) row[mask][at] = 0x80;
        }
    }
};
constexpr group_expansion expansion;

// The bytes of text_escapes differ in their low four bits, so one byte shuffle indexed by a
// text byte's low four bits finds the one escaped byte it could be, and with it what that
// byte's letter and escape character are. The shuffles take the text bytes themselves as
// indices: one below 0x80 picks by its low four bits, and one from 0x80 up, which is never
// escaped, picks a zero, unequal to it.
struct escapes_by_low_bits {
    alignas(16) unsigned char byte[16] = {};     // the escaped byte with these low bits, or one with other low bits
    alignas(16) unsigned char to_letter[16] = {};  // byte ^ letter: turns the escaped byte into its letter
    alignas(16) unsigned char character[16] = {};  // its escape character
    constexpr escapes_by_low_bits() {
        for (int low = 0; low < 16; ++low) byte[low] = static_cast<unsigned char>(low ^ 1);
        for (const text_escape& escape : text_escapes) {
            const int low = escape.byte & 0x0F;
            byte[low] = escape.byte;
            to_letter[low] = static_cast<unsigned char>(escape.byte ^ static_cast<unsigned char>(escape.letter));
            character[low] = static_cast<unsigned char>(escape_character(escape));
        }
    }
};
constexpr bool low_bits_differ() {
    for (const text_escape& a : text_escapes) {
        for (const text_escape& b : text_escapes) {
            if (&a != &b && (a.byte & 0x0F) == (b.byte & 0x0F)) return false;
        }
    }
    return true;
}
static_assert(low_bits_differ(), "the expanding forms look an escape up by the low four bits of its byte");
constexpr bool all_below_0x80() {
    for (const text_escape& escape : text_escapes) {
        if (escape.byte >= 0x80) return false;
    }
    return true;
}
static_assert(all_below_0x80(), "the expanding forms' lookups give a byte from 0x80 up a zero, as no escape");
constexpr escapes_by_low_bits by_low_bits;

LITEDUMP_TARGET_SSSE3 inline __m128i load_16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Writes one group of eight bytes, held as the shuffle's source above, at `at` (16 bytes);
// returns `q` advanced by its length.
LITEDUMP_TARGET_SSSE3 inline char* put_group(char* q, char* at, __m128i source, std::size_t twice_mask) {
    const unsigned char* const row = &expansion.row[0][0] + twice_mask * 8;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(source, load_16(row)));
    return q + expansion.length[twice_mask];
}

// How far before its natural place a group of a chunk whose first `size` bytes are text (the
// rest padding) is stored: a group that starts past the text is stored where the text's output
// ends, so that no store reaches more than 16 bytes beyond it.
constexpr std::size_t past_text(std::size_t group_start, std::size_t size) {
    return group_start - std::min(group_start, size);
}

// Sixteen bytes of text and which of them need an escape (hits, and mask bit i for byte i).
struct chunk_16 {
    __m128i text, hits;
    unsigned mask;
};

LITEDUMP_TARGET_SSSE3 inline chunk_16 scan_chunk_16(__m128i text) {
    chunk_16 chunk;
    chunk.text = text;
    chunk.hits = _mm_cmpeq_epi8(_mm_shuffle_epi8(load_16(by_low_bits.byte), chunk.text), chunk.text);
    chunk.mask = static_cast<unsigned>(_mm_movemask_epi8(chunk.hits));
    return chunk;
}

LITEDUMP_TARGET_SSSE3 inline chunk_16 scan_16(const unsigned char* p) { return scan_chunk_16(load_16(p)); }

// Writes the chunk to `q` with its escapes, by expansion; returns the new end of the output.
// `size` (at most 16) is how many of its bytes are text; the mask has no bits for the rest.
LITEDUMP_TARGET_SSSE3 inline char* expand_16(char* q, const chunk_16& chunk, std::size_t size) {
    const __m128i letters = _mm_xor_si128(
        chunk.text, _mm_and_si128(chunk.hits, _mm_shuffle_epi8(load_16(by_low_bits.to_letter), chunk.text)));
    const __m128i characters = _mm_shuffle_epi8(load_16(by_low_bits.character), chunk.text);
    const std::size_t twice = std::size_t{chunk.mask} << 1;
    q = put_group(q, q, _mm_unpacklo_epi64(letters, characters), twice & 0x1FE);
    q = put_group(q, q - past_text(8, size), _mm_unpackhi_epi64(letters, characters), twice >> 8 & 0x1FE);
    return q - (16 - size);
}

// How many bytes of output the first `count` bytes of a sixteen-byte chunk with escape mask
// `mask` become: each byte that needs an escape becomes two. (The group lengths count them
// without a popcount instruction, which SSSE3 does not imply.)
inline std::size_t output_before_16(unsigned mask, std::size_t count) {
    const unsigned before = mask & ((1U << count) - 1);
    return expansion.length[2 * (before & 0xFF)] + expansion.length[2 * (before >> 8)] - 16 + count;
}

// Writes a text's last `new_bytes` bytes, fewer than 16, from the chunk of its last sixteen
// (the text has that many), which overlaps bytes written already; returns the new end of the
// output. Each byte's output depends on that byte alone, so the chunk's output is stored where
// its first byte's went: the overlap is written again as it stands, and no padded copy of the
// last bytes is needed.
LITEDUMP_TARGET_SSSE3 inline char* expand_last_16(char* q, const chunk_16& chunk, std::size_t new_bytes) {
    return expand_16(q - output_before_16(chunk.mask, 16 - new_bytes), chunk, 16);
}

// The 16-byte expanding form, where the processor has SSSE3. Like the 64-byte form, it
// decides per 64 bytes whether to expand, so that the branch is well predicted in text with
// escapes every few dozen bytes as well as in text without; the chunks after those, and the
// last bytes, are always expanded.
LITEDUMP_TARGET_SSSE3 char* put_escaped_text_16_expanded(char* q, const unsigned char* const begin,
                                                        const unsigned char* const end) {
    const unsigned char* p = begin;
    for (; end - p >= 64; p += 64) {
        const chunk_16 chunks[4] = {scan_16(p), scan_16(p + 16), scan_16(p + 32), scan_16(p + 48)};
        if ((chunks[0].mask | chunks[1].mask | chunks[2].mask | chunks[3].mask) == 0) {
            for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16 * i), chunks[i].text);
            q += 64;
        } else {
            for (const chunk_16& chunk : chunks) q = expand_16(q, chunk, 16);
        }
    }
    for (; end - p >= 16; p += 16) q = expand_16(q, scan_16(p), 16);
    const auto tail_size = static_cast<std::size_t>(end - p);
    if (tail_size == 0) return q;
    if (end - begin >= 16) return expand_last_16(q, scan_16(end - 16), tail_size);
    // A text under sixteen bytes, as one chunk built in registers from overlapping loads.
    chunk_16 chunk = scan_chunk_16(byte_scan::short_text_chunk(byte_scan::load_short_text(p, tail_size), tail_size));
    chunk.mask &= (1U << tail_size) - 1;  // the zeros after the text are no escapes of it
    return expand_16(q, chunk, tail_size);
}
#endif

#ifdef LITEDUMP_AVX2
LITEDUMP_TARGET_AVX2 inline __m256i table_32(const unsigned char* table) {
    return _mm256_broadcastsi128_si256(load_16(table));
}

// Texts shorter than this are escaped sixteen bytes at a time even where AVX2 runs.
constexpr std::size_t short_text_size = 32;

// Thirty-two bytes of text, as chunk_16 holds sixteen.
struct chunk_32 {
    __m256i text, hits;
    std::uint32_t mask;
};

LITEDUMP_TARGET_AVX2 inline chunk_32 scan_32(const unsigned char* p) {
    chunk_32 chunk;
    chunk.text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    chunk.hits = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table_32(by_low_bits.byte), chunk.text), chunk.text);
    chunk.mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(chunk.hits));
    return chunk;
}

// Writes the chunk to `q` with its escapes, by expansion of its four groups, without a branch
// on the bytes; returns the new end of the output.
LITEDUMP_TARGET_AVX2 inline char* expand_32(char* q, const chunk_32& chunk) {
    const __m256i letters = _mm256_xor_si256(
        chunk.text, _mm256_and_si256(chunk.hits, _mm256_shuffle_epi8(table_32(by_low_bits.to_letter), chunk.text)));
    const __m256i characters = _mm256_shuffle_epi8(table_32(by_low_bits.character), chunk.text);
    // Per 16-byte lane: groups 0 and 2 from the low eight bytes, 1 and 3 from the high.
    const __m256i even = _mm256_unpacklo_epi64(letters, characters);
    const __m256i odd = _mm256_unpackhi_epi64(letters, characters);
    const std::uint64_t twice = std::uint64_t{chunk.mask} << 1;
    q = put_group(q, q, _mm256_castsi256_si128(even), twice & 0x1FE);
    q = put_group(q, q, _mm256_castsi256_si128(odd), twice >> 8 & 0x1FE);
    q = put_group(q, q, _mm256_extracti128_si256(even, 1), twice >> 16 & 0x1FE);
    return put_group(q, q, _mm256_extracti128_si256(odd, 1), twice >> 24 & 0x1FE);
}

// A text's last `new_bytes` bytes, fewer than 32, from the chunk of its last 32, stored where
// that chunk's first byte went, as in expand_last_16.
LITEDUMP_TARGET_AVX2 inline char* expand_last_32(char* q, const chunk_32& chunk, std::size_t new_bytes) {
    const std::size_t old_bytes = 32 - new_bytes;
    const std::uint32_t before = chunk.mask & ((std::uint32_t{1} << old_bytes) - 1);
    return expand_32(q - old_bytes - static_cast<std::size_t>(std::popcount(before)), chunk);
}

// The 64-byte form, where the processor has AVX2, for texts of short_text_size bytes or more.
//
// A chunk of 64 bytes without escapes is one copy, behind a branch that is well predicted in
// most text; a chunk with escapes is expanded group by group, all eight of them. The last
// bytes, fewer than 64, are always expanded, where that branch would be a guess: 32 of them
// as they stand and the rest from the text's last 32, which overlap bytes written already.
//
// Expanding costs about 100 instructions a chunk however few its escapes; a copy and a step
// per escape would take about 22 and 13 an escape, but in text with an escape every few dozen
// bytes the number of escapes, which that loop goes by, changes from chunk to chunk, and its
// mispredicted ends cost more time than the instructions saved.
LITEDUMP_TARGET_AVX2 char* put_escaped_text_64(char* q, const unsigned char* p, const unsigned char* const end) {
    for (; end - p >= 64; p += 64) {
        const chunk_32 first = scan_32(p), second = scan_32(p + 32);
        if ((first.mask | second.mask) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), first.text);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), second.text);
            q += 64;
        } else {
            q = expand_32(expand_32(q, first), second);
        }
    }
    auto rest = static_cast<std::size_t>(end - p);
    if (rest > 32) {
        q = expand_32(q, scan_32(p));
        rest -= 32;
    }
    return rest == 0 ? q : expand_last_32(q, scan_32(end - 32), rest);
}
#endif

}  // namespace

char* put_escaped_text(char* q, std::string_view text) {
#ifdef LITEDUMP_AVX2
    if (byte_scan::has_avx2()) return put_escaped_text_wide(q, text);
#endif
#ifdef LITEDUMP_SSSE3
    if (byte_scan::has_ssse3()) return put_escaped_text_expanded(q, text);
#endif
    return put_escaped_text_narrow(q, text);
}

bool wide_escaping_available() {
#ifdef LITEDUMP_AVX2
    return byte_scan::has_avx2();
#else
    return false;
#endif
}

bool expanded_escaping_available() {
#ifdef LITEDUMP_SSSE3
    return byte_scan::has_ssse3();
#else
    return false;
#endif
}

char* put_escaped_text_narrow(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return put_escaped_text_16(q, p, p + text.size());
}

char* put_escaped_text_expanded(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#ifdef LITEDUMP_SSSE3
    return put_escaped_text_16_expanded(q, p, p + text.size());
#else
    return put_escaped_text_16(q, p, p + text.size());
#endif
}

char* put_escaped_text_wide(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#ifdef LITEDUMP_AVX2
    // A short text is one or two chunks of sixteen bytes, quicker than chunks of 32.
    if (text.size() >= short_text_size) return put_escaped_text_64(q, p, p + text.size());
    return put_escaped_text_16_expanded(q, p, p + text.size());
#else
    return put_escaped_text_16(q, p, p + text.size());
#endif
}

char* put_text_literal(char* q, std::string_view text) {
    *q++ = '\'';
    q = put_escaped_text(q, text);
    *q++ = '\'';
    return q;
}

}  // namespace litedump
