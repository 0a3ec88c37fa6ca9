// Text literals: the text between apostrophes, each byte the server would misread escaped,
// and for a UTF-8 database the same literal checked as UTF-8 in the same call. The export's
// row loop writes every text through here; insert_data.h cuts huge ones into pieces first.
//
// Each writer has a plain scalar form, the contract (put_escaped_text_scalar,
// put_valid_text_literal_scalar), and forms by instruction set that must write exactly what it
// writes; the tests and fuzz targets compare each with it. put_escaped_text and
// put_valid_text_literal take the form of the processor's instruction set, and within it the
// function for the text's size:
//
//   escaping         SSE2               SSSE3               AVX2
//   under 32 bytes   put_escaped_sse2   put_escaped_ssse3   put_escaped_ssse3
//   32 and more      put_escaped_sse2   put_escaped_ssse3   put_escaped_avx2_from_32
//
//   checked literal  SSE2                         SSSE3                      AVX2
//   under 16 bytes   is_valid_utf8_dfa, then      put_valid_ssse3_under_16   put_valid_ssse3_under_16
//   16 to 31         put_escaped_sse2, for        put_valid_ssse3_16_to_31   put_valid_ssse3_16_to_31
//   32 to 63         every size                   put_valid_ssse3_from_32    put_valid_avx2_32_to_63
//   64 and more                                   put_valid_ssse3_from_32    put_valid_avx2_from_64
//
// Why each exists:
// - SSE2 (every x86-64 processor; elsewhere the same code on byte_scan.h's portable scans): a
//   step per escape over 16-byte chunks, for processors without SSSE3's byte shuffle.
// - SSSE3: shuffle expansion, each group of eight bytes written through one byte shuffle and
//   one store, with no loop over its escapes, whose count varies from chunk to chunk.
// - Under 16 and 16 to 31 bytes: the most common texts, each loaded once for both the check
//   and the escaping, as one chunk built in registers or two overlapping chunks. Where AVX2
//   runs, the same code runs inlined into the AVX2 form: 32-byte chunks would be mostly padding.
// - SSSE3, 32 bytes and more: the lookup check's loop, then the escaping's.
// - AVX2, 32 to 63 bytes: two overlapping 32-byte chunks, again loaded once for both.
// - AVX2, 64 bytes and more: the check's loop, then the escaping's in 64-byte blocks; one loop
//   for both needs more vector registers than AVX2 has.
// - There is no AVX-512 form: one was built and measured, and ran no faster
//   (docs/performance.md has the figures).

#include "dump/text_literal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"
#include "dump/utf8_check.h"
#include "dump/utf8_lookup.h"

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

}  // namespace

// The contract: a byte at a time, written to be read rather than to be fast.
char* put_escaped_text_scalar(char* q, std::string_view text) {
    for (const char c : text) {
        const text_escape* escape = nullptr;
        for (const text_escape& candidate : text_escapes) {
            if (candidate.byte == static_cast<unsigned char>(c)) escape = &candidate;
        }
        if (escape == nullptr) {
            *q++ = c;
        } else {
            *q++ = escape_character(*escape);
            *q++ = escape->letter;
        }
    }
    return q;
}

char* put_valid_text_literal_scalar(char* q, std::string_view text) {
    if (!is_valid_utf8_scalar(text)) return nullptr;
    *q++ = '\'';
    q = put_escaped_text_scalar(q, text);
    *q++ = '\'';
    return q;
}

namespace {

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

// The SSE2 form, 16 bytes at a time with a step per escape, which every processor runs: where
// there is no SSSE3 to expand with.
char* put_escaped_sse2(char* q, const unsigned char* p, const unsigned char* const end) {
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
// Both tables have rows of sixteen bytes, so that one offset, 16m, addresses a group's row in
// each: its shuffle, and how far the output advances, as a 64-bit number that the processor
// adds to the output pointer straight from memory.
struct group_advance {
    std::uint64_t length = 0;  // 8 + popcount(m)
    std::uint64_t unused = 0;
};
static_assert(sizeof(group_advance) == 16, "the advances are addressed like the shuffles");
struct group_expansion {
    alignas(16) unsigned char shuffle[256][16] = {};
    group_advance advance[256];
    constexpr group_expansion() {
        for (int mask = 0; mask < 256; ++mask) {
            int at = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i & 1) != 0) shuffle[mask][at++] = static_cast<unsigned char>(8 + i);
                shuffle[mask][at++] = static_cast<unsigned char>(i);
            }
            advance[mask].length = static_cast<std::uint64_t>(at);
            for (; at < 16; ++at) shuffle[mask][at] = 0x80;
        }
    }
};
constexpr group_expansion expansion;

// The offset of the rows of mask m in both tables.
constexpr int row_shift = 4;
constexpr std::size_t row_offset(std::size_t mask) { return mask << row_shift; }

// The bytes of text_escapes differ in their low four bits, so one byte shuffle indexed by a
// text byte's low four bits finds the one escaped byte it could be, and with it what that
// byte's letter and escape character are. The shuffles take the text bytes themselves as
// indices: one below 0x80 picks by its low four bits, and one from 0x80 up, which is never
// escaped, picks a zero, unequal to it.
struct escapes_by_low_bits {
    alignas(16) unsigned char byte[16] = {};     // the escaped byte with these low bits, or one with other low bits
    alignas(16) unsigned char to_letter[16] = {};  // byte ^ letter: turns the escaped byte into its letter
    alignas(16) unsigned char character[16] = {};  // its escape character
    alignas(16) unsigned char letter[16] = {};     // its letter
    constexpr escapes_by_low_bits() {
        for (int low = 0; low < 16; ++low) byte[low] = static_cast<unsigned char>(low ^ 1);
        for (const text_escape& escape : text_escapes) {
            const int low = escape.byte & 0x0F;
            byte[low] = escape.byte;
            to_letter[low] = static_cast<unsigned char>(escape.byte ^ static_cast<unsigned char>(escape.letter));
            character[low] = static_cast<unsigned char>(escape_character(escape));
            letter[low] = static_cast<unsigned char>(escape.letter);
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

// Writes one group of eight bytes, held as the shuffle's source above, at `at` (16 bytes), by
// the row at `offset` (row_offset of its mask); returns `q` advanced by its length.
LITEDUMP_TARGET_SSSE3 inline char* put_group(char* q, char* at, __m128i source, std::size_t offset) {
    const auto* const shuffle = reinterpret_cast<const __m128i*>(&expansion.shuffle[0][0] + offset);
    const auto* const advance =
        reinterpret_cast<const group_advance*>(reinterpret_cast<const unsigned char*>(expansion.advance) + offset);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(source, _mm_load_si128(shuffle)));
    return q + advance->length;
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
    const std::size_t mask = chunk.mask;
    q = put_group(q, q, _mm_unpacklo_epi64(letters, characters), row_offset(mask & 0xFF));
    q = put_group(q, q - past_text(8, size), _mm_unpackhi_epi64(letters, characters), row_offset(mask >> 8));
    return q - (16 - size);
}

// How many bytes of output the first `count` bytes of a sixteen-byte chunk with escape mask
// `mask` become: each byte that needs an escape becomes two. (The group lengths count them
// without a popcount instruction, which SSSE3 does not imply.)
inline std::size_t output_before_16(unsigned mask, std::size_t count) {
    const unsigned before = mask & ((1U << count) - 1);
    return expansion.advance[before & 0xFF].length + expansion.advance[before >> 8].length - 16 + count;
}

// Writes a text's last `new_bytes` bytes, fewer than 16, from the chunk of its last sixteen
// (the text has that many), which overlaps bytes written already; returns the new end of the
// output. Each byte's output depends on that byte alone, so the chunk's output is stored where
// its first byte's went: the overlap is written again as it stands, and no padded copy of the
// last bytes is needed.
LITEDUMP_TARGET_SSSE3 inline char* expand_last_16(char* q, const chunk_16& chunk, std::size_t new_bytes) {
    return expand_16(q - output_before_16(chunk.mask, 16 - new_bytes), chunk, 16);
}

// The SSSE3 form, sixteen bytes at a time by expansion. Like the AVX2 form, it
// decides per 64 bytes whether to expand, so that the branch is well predicted in text with
// escapes every few dozen bytes as well as in text without; the chunks after those, and the
// last bytes, are always expanded.
LITEDUMP_TARGET_SSSE3 char* put_escaped_ssse3(char* q, const unsigned char* const begin,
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

// Texts shorter than this are escaped sixteen bytes at a time even where AVX2 runs: one or two
// chunks of sixteen take less work than a chunk of 32 that is partly padding.
constexpr std::size_t avx2_escaping_from = 32;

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
// on the bytes; returns the new end of the output. The rows are found with scalar shifts and
// masks, which the processor runs beside the vector work of the shuffles: finding them in
// vector registers (sums of bit weights) took fewer instructions but more time, the vector
// units being the busy ones here.
LITEDUMP_TARGET_AVX2 inline char* expand_32(char* q, const chunk_32& chunk) {
    // The escaped bytes' letters in their places, the other bytes as they are.
    const __m256i letters =
        _mm256_blendv_epi8(chunk.text, _mm256_shuffle_epi8(table_32(by_low_bits.letter), chunk.text), chunk.hits);
    const __m256i characters = _mm256_shuffle_epi8(table_32(by_low_bits.character), chunk.text);
    // Per 16-byte lane: groups 0 and 2 from the low eight bytes, 1 and 3 from the high.
    const __m256i even = _mm256_unpacklo_epi64(letters, characters);
    const __m256i odd = _mm256_unpackhi_epi64(letters, characters);
    // Each group's row offset, 16m, as twice its mask m (its bits shifted down to bit 1 and
    // masked, two scalar instructions) times 8, the processor's largest index scale.
    const std::uint64_t twice = std::uint64_t{chunk.mask} << 1;
    q = put_group(q, q, _mm256_castsi256_si128(even), (twice & 0x1FE) * 8);
    q = put_group(q, q, _mm256_castsi256_si128(odd), (twice >> 8 & 0x1FE) * 8);
    q = put_group(q, q, _mm256_extracti128_si256(even, 1), (twice >> 16 & 0x1FE) * 8);
    return put_group(q, q, _mm256_extracti128_si256(odd, 1), (twice >> 24 & 0x1FE) * 8);
}

// A text's last `new_bytes` bytes, fewer than 32, from the chunk of its last 32, stored where
// that chunk's first byte went, as in expand_last_16.
LITEDUMP_TARGET_AVX2 inline char* expand_last_32(char* q, const chunk_32& chunk, std::size_t new_bytes) {
    const std::size_t old_bytes = 32 - new_bytes;
    const std::uint32_t before = chunk.mask & ((std::uint32_t{1} << old_bytes) - 1);
    return expand_32(q - old_bytes - static_cast<std::size_t>(std::popcount(before)), chunk);
}

// The AVX2 form, 64 bytes at a time, for texts of avx2_escaping_from bytes or more.
//
// A chunk of 64 bytes without escapes is one copy, behind a branch that is well predicted in
// most text; a chunk with escapes is expanded group by group, all eight of them. The last
// bytes, fewer than 64, are always expanded, where that branch would be a guess: 32 of them
// as they stand and the rest from the text's last 32, which overlap bytes written already.
//
// Expanding costs the same however few a chunk's escapes. A copy and a step per escape takes
// fewer instructions where escapes are few, but in text with an escape every few dozen bytes
// the number of escapes, which that loop goes by, changes from chunk to chunk, and its
// mispredicted ends cost more time than the instructions saved.
LITEDUMP_TARGET_AVX2 inline char* put_block_64(char* q, const chunk_32& first, const chunk_32& second) {
    if ((first.mask | second.mask) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), first.text);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), second.text);
        return q + 64;
    }
    return expand_32(expand_32(q, first), second);
}

LITEDUMP_TARGET_AVX2 char* put_escaped_avx2_from_32(char* q, const unsigned char* p, const unsigned char* const end) {
    if (end - p >= 64) {
        for (const unsigned char* const last_block = end - 64; p <= last_block; p += 64) {
            q = put_block_64(q, scan_32(p), scan_32(p + 32));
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

#ifdef LITEDUMP_SSSE3
// Checking and escaping in one pass: each chunk of the text is loaded once, scanned for the
// bytes to escape and checked as UTF-8 by the lookup check (utf8_lookup.h), whose errors are
// gathered as the output is written and looked at once, at the end. So a text that is not
// valid UTF-8 is written all the same, and only then refused.
namespace utf8 = utf8_lookup;

// A short text, of fewer than sixteen bytes, as one chunk built in registers, zeros after it
// (which show a sequence cut short at its end as too short) and before it.
LITEDUMP_TARGET_SSSE3 inline char* put_valid_ssse3_under_16(char* q, const unsigned char* p, std::size_t size) {
    chunk_16 chunk = scan_chunk_16(byte_scan::short_text_chunk(byte_scan::load_short_text(p, size), size));
    const __m128i errors = utf8::chunk_errors(chunk.text, _mm_setzero_si128());
    chunk.mask &= (1U << size) - 1;  // the zeros after the text are no escapes of it
    q = expand_16(q, chunk, size);
    return utf8::no_errors(errors) ? q : nullptr;
}

// A text of 16 to 31 bytes: its first sixteen, with zeros before them, and its last sixteen,
// which overlap them, with the sixteen before those shuffled out of the first chunk (zeros
// where they would lie before the text).
LITEDUMP_TARGET_SSSE3 inline char* put_valid_ssse3_16_to_31(char* q, const unsigned char* p, std::size_t size) {
    const chunk_16 first = scan_16(p), last = scan_16(p + size - 16);
    __m128i errors = utf8::chunk_errors(first.text, _mm_setzero_si128());
    q = expand_16(q, first, 16);
    if (size != 16) {
        errors = _mm_or_si128(errors, utf8::chunk_errors(last.text, utf8::shifted_in_zeros(first.text, 32 - size)));
        q = expand_last_16(q, last, size - 16);
    }
    errors = _mm_or_si128(errors, utf8::incomplete_at_end(last.text));
    return utf8::no_errors(errors) ? q : nullptr;
}

// A text of 32 bytes or more: the lookup check, then the escaping's loop.
inline char* put_valid_ssse3_from_32(char* q, const unsigned char* p, std::size_t size) {
    if (!is_valid_utf8_lookup({reinterpret_cast<const char*>(p), size})) return nullptr;
    return put_escaped_ssse3(q, p, p + size);
}
#endif

#ifdef LITEDUMP_AVX2
// A text of 32 to 63 bytes: its first 32 and its last 32, which overlap them. The bytes before
// the last chunk are the sixteen before it, which lie partly before the text when it is shorter
// than 48 (shuffled out of the first chunk then, zeros before the text), and its own first
// sixteen.
LITEDUMP_TARGET_AVX2 inline char* put_valid_avx2_32_to_63(char* q, const unsigned char* p, std::size_t size) {
    const chunk_32 first = scan_32(p), last = scan_32(p + size - 32);
    __m256i errors = utf8::chunk_errors_32(first.text, utf8::before_start(first.text), utf8::constants());
    q = expand_32(q, first);
    if (size != 32) {
        __m128i below;
        if (size >= 48) {
            below = load_16(p + size - 48);
        } else {
            below = utf8::shifted_in_zeros(_mm256_castsi256_si128(first.text), 48 - size);
        }
        const __m256i before = _mm256_inserti128_si256(_mm256_castsi128_si256(below), _mm256_castsi256_si128(last.text), 1);
        errors = _mm256_or_si256(errors, utf8::chunk_errors_32(last.text, before, utf8::constants()));
        q = expand_last_32(q, last, size - 32);
    }
    errors = _mm256_or_si256(errors, utf8::incomplete_at_end_32(last.text));
    return utf8::no_errors(errors) ? q : nullptr;
}

// A text of 64 bytes or more in two loops, the check's and the escaping's: in one loop the
// tables and constants of both outnumber the processor's sixteen vector registers, and
// reloading them costs more than the loads of the text that one pass would save.
LITEDUMP_TARGET_AVX2 inline char* put_valid_avx2_from_64(char* q, const unsigned char* p, std::size_t size) {
    if (!utf8::is_valid_32(p, p + size)) return nullptr;
    return put_escaped_avx2_from_32(q, p, p + size);
}

// The AVX2 form of the checked literal, by the text's size.
LITEDUMP_TARGET_AVX2 char* put_valid_avx2(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    *q++ = '\'';
    if (size < byte_scan::short_text_size) {
        q = put_valid_ssse3_under_16(q, p, size);
    } else if (size < 32) {
        q = put_valid_ssse3_16_to_31(q, p, size);
    } else if (size < 64) {
        q = put_valid_avx2_32_to_63(q, p, size);
    } else {
        q = put_valid_avx2_from_64(q, p, size);
    }
    if (q == nullptr) return nullptr;
    *q++ = '\'';
    return q;
}
#endif

}  // namespace

char* put_escaped_text(char* q, std::string_view text) {
#ifdef LITEDUMP_AVX2
    if (byte_scan::has_avx2()) return put_escaped_text_avx2(q, text);
#endif
#ifdef LITEDUMP_SSSE3
    if (byte_scan::has_ssse3()) return put_escaped_text_ssse3(q, text);
#endif
    return put_escaped_text_sse2(q, text);
}

bool ssse3_text_writers_available() {
#ifdef LITEDUMP_SSSE3
    return byte_scan::has_ssse3();
#else
    return false;
#endif
}

bool avx2_text_writers_available() {
#ifdef LITEDUMP_AVX2
    return byte_scan::has_avx2();
#else
    return false;
#endif
}

char* put_escaped_text_sse2(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return put_escaped_sse2(q, p, p + text.size());
}

char* put_escaped_text_ssse3(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#ifdef LITEDUMP_SSSE3
    return put_escaped_ssse3(q, p, p + text.size());
#else
    return put_escaped_sse2(q, p, p + text.size());
#endif
}

char* put_escaped_text_avx2(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#ifdef LITEDUMP_AVX2
    if (text.size() >= avx2_escaping_from) return put_escaped_avx2_from_32(q, p, p + text.size());
    return put_escaped_ssse3(q, p, p + text.size());
#else
    return put_escaped_sse2(q, p, p + text.size());
#endif
}

char* put_text_literal(char* q, std::string_view text) {
    *q++ = '\'';
    q = put_escaped_text(q, text);
    *q++ = '\'';
    return q;
}

char* put_valid_text_literal_sse2(char* q, std::string_view text) {
    if (!is_valid_utf8_dfa(text)) return nullptr;
    *q++ = '\'';
    q = put_escaped_text_sse2(q, text);
    *q++ = '\'';
    return q;
}

char* put_valid_text_literal_ssse3(char* q, std::string_view text) {
#ifdef LITEDUMP_SSSE3
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    *q++ = '\'';
    if (text.size() < byte_scan::short_text_size) {
        q = put_valid_ssse3_under_16(q, p, text.size());
    } else if (text.size() < 32) {
        q = put_valid_ssse3_16_to_31(q, p, text.size());
    } else {
        q = put_valid_ssse3_from_32(q, p, text.size());
    }
    if (q == nullptr) return nullptr;
    *q++ = '\'';
    return q;
#else
    return put_valid_text_literal_sse2(q, text);
#endif
}

char* put_valid_text_literal_avx2(char* q, std::string_view text) {
#ifdef LITEDUMP_AVX2
    return put_valid_avx2(q, text);
#else
    return put_valid_text_literal_ssse3(q, text);
#endif
}

namespace {
using text_literal_writer = char* (*)(char*, std::string_view);

// The first call chooses the form for the processor, and every later one goes straight to it.
char* choose_valid_text_literal(char* q, std::string_view text);
std::atomic<text_literal_writer> valid_text_literal_form{choose_valid_text_literal};

char* choose_valid_text_literal(char* q, std::string_view text) {
    text_literal_writer form = put_valid_text_literal_sse2;
    if (avx2_text_writers_available()) {
        form = put_valid_text_literal_avx2;
    } else if (ssse3_text_writers_available()) {
        form = put_valid_text_literal_ssse3;
    }
    valid_text_literal_form.store(form, std::memory_order_relaxed);
    return form(q, text);
}
}  // namespace

char* put_valid_text_literal(char* q, std::string_view text) {
    return valid_text_literal_form.load(std::memory_order_relaxed)(q, text);
}

}  // namespace litedump
