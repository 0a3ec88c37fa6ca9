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
        const unsigned char c = p[at];
        q[0] = c == '\'' ? '\'' : '\\';
        q[1] = escapes.letter[c];
        q += 2;
        from = at + 1;
        std::memcpy(q, p + from, byte_scan::chunk_size);
    }
    return q + (size - from);
}

}  // namespace

std::size_t escaped_text_bound(std::size_t size) { return 2 * size + byte_scan::chunk_size; }

std::size_t text_literal_bound(std::size_t size) { return escaped_text_bound(size) + 2; }

char* put_escaped_text(char* q, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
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
