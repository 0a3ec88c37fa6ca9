#include "dump/text_literal.h"

#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"

namespace litedump {
namespace {

// The letter of each byte's escape, or 0 for a byte written as it is.
struct escape_letters {
    char letter[256] = {};
    constexpr escape_letters() {
        for (const text_escape& escape : text_escapes) letter[escape.byte] = escape.letter;
    }
};
constexpr escape_letters escapes;

// Copies one chunk of `width` bytes of text to `q`, each byte whose bit is set in `mask` replaced
// by its escape; returns the new end of the output. Reads `width` bytes at `p` and, when a byte
// is escaped, up to `width` bytes more past it; `size` (at most width) is how many of them are
// text. Holds no vector code itself, so that each width's scan can inline it.
template <std::size_t width>
inline char* put_text_chunk(char* q, const unsigned char* p, std::uint32_t mask, std::size_t size) {
    std::memcpy(q, p, width);
    std::size_t from = 0;  // first byte of the chunk not yet accounted for in q
    while (mask != 0) {
        // q already holds the bytes before this one; write the escape, then the chunk's rest.
        const auto at = static_cast<std::size_t>(byte_scan::first_set(mask));
        mask &= mask - 1;
        q += at - from;
        const unsigned char c = p[at];
        q[0] = c == '\'' ? '\'' : '\\';
        q[1] = escapes.letter[c];
        q += 2;
        from = at + 1;
        std::memcpy(q, p + from, width);
    }
    return q + (size - from);
}

inline char* put_text_chunk(char* q, const unsigned char* p, std::size_t size) {
    const std::uint32_t mask = byte_scan::escape_mask(p) & ((std::uint32_t{1} << size) - 1);
    return put_text_chunk<byte_scan::chunk_size>(q, p, mask, size);
}

#ifdef LITEDUMP_AVX2
// Escapes 32 bytes at a time while `p` has at least 64 bytes before `end`; leaves `p` after the
// text written. Needs no more room than the 16-byte chunks: a chunk's copy runs at most 32
// bytes past its output, and the 32 or more bytes still to come take at least that much.
LITEDUMP_TARGET_AVX2 char* put_text_chunks_32(char* q, const unsigned char*& p, const unsigned char* end) {
    const unsigned char* at = p;  // a local, which the stores to q cannot alias
    for (; end - at >= 64; at += 32) q = put_text_chunk<32>(q, at, byte_scan::escape_mask_32(at), 32);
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
    if (text.size() >= 64 && byte_scan::has_avx2()) q = put_text_chunks_32(q, p, end);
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
