#include "dump/text_literal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"

namespace litedump {
namespace {

// The two bytes that each byte needing an escape becomes: '' for an apostrophe, a backslash
// and a letter for the others.
struct escape_pairs {
    char pair[256][2] = {};
    constexpr escape_pairs() {
        for (const text_escape& escape : text_escapes) {
            pair[escape.byte][0] = escape.byte == '\'' ? '\'' : '\\';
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

// The 16-byte form, which every processor runs.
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

#ifdef LITEDUMP_AVX2
LITEDUMP_TARGET_AVX2 inline void copy_32(char* q, const unsigned char* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

LITEDUMP_TARGET_AVX2 inline void copy_64(char* q, const unsigned char* p) {
    copy_32(q, p);
    copy_32(q + 32, p + 32);
}

LITEDUMP_TARGET_AVX2 inline std::uint64_t escape_mask_64(const unsigned char* p) {
    return byte_scan::escape_mask_32(p) | (std::uint64_t{byte_scan::escape_mask_32(p + 32)} << 32);
}

// Texts shorter than this are escaped sixteen bytes at a time even where AVX2 runs.
constexpr std::size_t short_text_size = 32;

// How many escapes of a 64-byte chunk are written without a branch on whether it has them.
constexpr int unbranched_escapes = 2;

// Copies a chunk of 64 bytes at `p` to `q`, each byte whose bit is set in `mask` replaced by its
// escape; returns the new end of the output. `size` (at most 64) is how many of them are text.
// Reads 128 bytes at `p`.
//
// A chunk without escapes is one copy, behind a branch that is well predicted in most text.
// In a chunk with escapes, the first unbranched_escapes are written whether the chunk has
// that many or not: in text full of escapes, a loop over them would mispredict its end time
// and again. Where none is left, a step writes an escape and a copy at the chunk's end, up
// to 64 bytes past what it has written, which the text's room allows for.
LITEDUMP_TARGET_AVX2 inline char* put_text_chunk_64(char* q, const unsigned char* p, std::uint64_t mask,
                                                    std::size_t size) {
    copy_64(q, p);
    if (mask == 0) return q + size;
    std::size_t from = 0;  // first byte of the chunk not yet accounted for in q
    for (int written = 0; written < unbranched_escapes || mask != 0; ++written) {
        const auto has = static_cast<std::size_t>(mask != 0);
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(mask)), size);
        q += at - from;
        std::memcpy(q, escape_pair_of.pair[p[at]], 2);
        q += 2 * has;
        from = at + has;
        mask &= mask - 1;
        copy_64(q, p + from);
    }
    return q + (size - from);
}

// The 64-byte form, where the processor has AVX2, for texts of short_text_size bytes or more.
LITEDUMP_TARGET_AVX2 char* put_escaped_text_64(char* q, const unsigned char* p, const unsigned char* const end) {
    // Chunks read straight from the text while 128 bytes remain.
    for (; end - p >= 128; p += 64) q = put_text_chunk_64(q, p, escape_mask_64(p), 64);
    // The last bytes, fewer than 128, from a copy padded with spaces, so that no read goes past
    // the text. The copy is made 32 bytes at a time, the last 32 ending where the text ends
    // (the text has that many): they may begin before the copy, in the room kept there.
    unsigned char padded[32 + 192];
    unsigned char* const tail = padded + 32;
    const auto tail_size = static_cast<std::size_t>(end - p);
    std::memset(tail, ' ', 192);
    for (std::size_t at = 0; at + 32 <= tail_size; at += 32) copy_32(reinterpret_cast<char*>(tail + at), p + at);
    copy_32(reinterpret_cast<char*>(tail + tail_size) - 32, end - 32);
    for (std::size_t at = 0; at < tail_size; at += 64) {
        const std::size_t size = std::min<std::size_t>(tail_size - at, 64);
        const std::uint64_t text_bits = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
        q = put_text_chunk_64(q, tail + at, escape_mask_64(tail + at) & text_bits, size);
    }
    return q;
}
#endif

}  // namespace

// Room for the widest form: its copies run up to 64 bytes past what it has written.
std::size_t escaped_text_bound(std::size_t size) { return 2 * size + 64; }

std::size_t text_literal_bound(std::size_t size) { return escaped_text_bound(size) + 2; }

char* put_escaped_text(char* q, std::string_view text) {
#ifdef LITEDUMP_AVX2
    if (byte_scan::has_avx2()) return put_escaped_text_wide(q, text);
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

char* put_escaped_text_narrow(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return put_escaped_text_16(q, p, p + text.size());
}

char* put_escaped_text_wide(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
#ifdef LITEDUMP_AVX2
    // A short text is one or two chunks of sixteen bytes, quicker than padding a chunk of 64.
    if (text.size() >= short_text_size) return put_escaped_text_64(q, p, p + text.size());
#endif
    return put_escaped_text_16(q, p, p + text.size());
}

char* put_text_literal(char* q, std::string_view text) {
    *q++ = '\'';
    q = put_escaped_text(q, text);
    *q++ = '\'';
    return q;
}

}  // namespace litedump
