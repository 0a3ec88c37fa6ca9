#include "dump/value_literal.h"

#include "dump/byte_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace litedump {
namespace {

constexpr std::string_view largest_float = "3.4028234663852886e+38";

// The escape written for each byte that a text literal cannot hold as it is, or 0.
// The apostrophe is doubled; backslash escapes are on in the server's default mode, so a
// backslash must be escaped too; NUL, CR and 0x1A do not survive the stock client raw.
struct text_escapes {
    char replacement[256] = {};
    constexpr text_escapes() {
        replacement[static_cast<unsigned char>('\'')] = '\'';
        replacement[static_cast<unsigned char>('\\')] = '\\';
        replacement[0x00] = '0';
        replacement[static_cast<unsigned char>('\r')] = 'r';
        replacement[0x1A] = 'Z';
    }
};
constexpr text_escapes escapes;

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
        q[1] = escapes.replacement[c];
        q += 2;
        from = at + 1;
        std::memcpy(q, p + from, byte_scan::chunk_size);
    }
    return q + (size - from);
}

void append_text(std::string& out, std::string_view text) {
    // Sized for the worst case (every byte escaped, plus a chunk of slack for whole-chunk
    // copies) and cut to what was written, so the loop writes through a pointer.
    const std::size_t start = out.size();
    out.resize(start + 2 * text.size() + 2 + byte_scan::chunk_size);
    char* q = out.data() + start;
    *q++ = '\'';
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
    *q++ = '\'';
    out.resize(static_cast<std::size_t>(q - out.data()));
}

void append_integer(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The two upper-case hex digits of every byte value.
struct hex_pairs {
    char digits[256][2] = {};
    constexpr hex_pairs() {
        constexpr char hex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = hex[b >> 4];
            digits[b][1] = hex[b & 0x0F];
        }
    }
};
constexpr hex_pairs hex_of;

void append_bytes(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + 3 + 2 * bytes.size());
    char* p = out.data() + start;
    *p++ = 'X';
    *p++ = '\'';
    for (const char c : bytes) {
        std::memcpy(p, hex_of.digits[static_cast<unsigned char>(c)], 2);
        p += 2;
    }
    *p = '\'';
}

}  // namespace

void append_real(std::string& out, double value) {
    // to_chars in scientific form yields the shortest round-trip digits: "-d.ddde+XX".
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[20];
    std::size_t digit_count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[digit_count++] = *p;
    }
    ++p;  // 'e'
    int exponent = 0;
    std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);

    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digit_count > 1) {
            out.push_back('.');
            out.append(digits + 1, digit_count - 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out.push_back('0');
        append_integer(out, magnitude);
    } else if (exponent >= 0) {
        const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digit_count <= integer_digits) {
            out.append(digits, digit_count);
            out.append(integer_digits - digit_count, '0');
            out.append(".0");
        } else {
            out.append(digits, integer_digits);
            out.push_back('.');
            out.append(digits + integer_digits, digit_count - integer_digits);
        }
    } else {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, digit_count);
    }
}

void append_value_literal(std::string& out, const cell_value& value) {
    switch (value.kind) {
        case value_kind::text:
            if (value.bytes.empty()) {
                out.append("NULL");
            } else {
                append_text(out, value.bytes);
            }
            return;
        case value_kind::null:
            out.append("NULL");
            return;
        case value_kind::integer:
            append_integer(out, value.integer);
            return;
        case value_kind::real:
            if (std::isinf(value.real)) {
                if (value.real < 0) out.push_back('-');
                out.append(largest_float);
            } else if (std::isnan(value.real)) {
                out.append("NULL");  // the database stores NaN as null; kept so for any caller
            } else {
                append_real(out, value.real);
            }
            return;
        case value_kind::bytes:
            append_bytes(out, value.bytes);
            return;
    }
}

std::string format_value_literal(const cell_value& value) {
    std::string out;
    append_value_literal(out, value);
    return out;
}

}  // namespace litedump
