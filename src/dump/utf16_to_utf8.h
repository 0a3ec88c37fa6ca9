#pragma once

// A UTF-16 database's text, as stored, written out as UTF-8: the library's own conversion
// allocates a copy of every text and goes one unit at a time, where most text is ASCII.

#include <cstddef>
#include <string_view>

namespace litedump {

// The most bytes that put_utf8_of_utf16 writes for `utf16_bytes` bytes of text: three for each
// unit (a unit of U+0800 or above), more than the four of a surrogate pair's two.
constexpr std::size_t utf8_bound_of_utf16(std::size_t utf16_bytes) { return utf16_bytes / 2 * 3; }

// Writes `bytes`, UTF-16 in the given byte order, as UTF-8 to `q` (not null), which has room for
// utf8_bound_of_utf16(bytes.size()) bytes; returns the end of what it wrote, or nullptr when
// the bytes are not well-formed UTF-16 (as is_valid_utf16 judges them), having written part.
char* put_utf8_of_utf16(char* q, std::string_view bytes, bool big_endian);

}  // namespace litedump
