#include "dump/text_literal.h"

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

#ifdef LITEDUMP_AVX2
LITEDUMP_TARGET_AVX2 inline void copy_32(char* q, const unsigned char* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

LITEDUMP_TARGET_AVX2 inline void copy_64(char* q, const unsigned char* p) {
    copy_32(q, p);
    copy_32(q + 32, p + 32);
}

// How many escapes of a 64-byte chunk are written without a branch on whether it has them.
constexpr int unbranched_escapes = 2;

// Escapes 64 bytes at a time while `p` has at least 128 bytes before `end`; leaves `p` after
// the text written.
//
// A chunk without escapes is one copy, behind a branch that is well predicted in most text.
// In a chunk with escapes, the first unbranched_escapes are written whether the chunk has
// that many or not: in text full of escapes, a loop over them would mispredict its end time
// and again. A step without an escape writes its escape and copy past the chunk's output,
// where the next chunk's copy lands. The room is that of the 16-byte chunks: copies run at
// most 64 bytes past the output, and the 64 or more bytes still to come take as much.
LITEDUMP_TARGET_AVX2 char* put_text_chunks_64(char* q, const unsigned char*& p, const unsigned char* end) {
    const unsigned char* at = p;  // a local, which the stores to q cannot alias
    for (; end - at >= 128; at += 64) {
        std::uint64_t mask = byte_scan::escape_mask_32(at) | (std::uint64_t{byte_scan::escape_mask_32(at + 32)} << 32);
        copy_64(q, at);
        if (mask == 0) {
            q += 64;
            continue;
        }
        std::size_t from = 0;  // first byte of the chunk not yet accounted for in q
        for (int written = 0; written < unbranched_escapes || mask != 0; ++written) {
            const auto has = static_cast<std::size_t>(mask != 0);
            const auto i = static_cast<std::size_t>(std::countr_zero(mask));  // 64 when none is left
            q += i - from;
            std::memcpy(q, escape_pair_of.pair[at[i]], 2);
            q += 2 * has;
            from = i + has;
            mask &= mask - 1;
            copy_64(q, at + from);
        }
        q += 64 - from;
    }
    p = at;
    return q;
}
#endif

}  // namespace

std::size_t escaped_text_bound(std::size_t size) { return 2 * size + byte_scan::chunk_size; }

std::size_t text_literal_bound(std::size_t size) { return escaped_text_bound(size) + 2; }

char* put_escaped_text(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
#ifdef LITEDUMP_AVX2
    if (text.size() >= 128 && byte_scan::has_avx2()) q = put_text_chunks_64(q, p, end);
#endif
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

char* put_text_literal(char* q, std::string_view text) {
    *q++ = '\'';
    q = put_escaped_text(q, text);
    *q++ = '\'';
    return q;
}

}  // namespace litedump
