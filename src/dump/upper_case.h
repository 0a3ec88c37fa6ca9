#pragma once

// The full Unicode upper-case mapping of UTF-8 text, which the column type translation applies
// to a declared type before it looks for the type words.

#include <string>
#include <string_view>

namespace litedump {

// Upper-cases UTF-8 text with the full Unicode mapping, in which one character may become
// several ("ß" -> "SS", "ﬁ" -> "FI"). Only unconditional mappings apply, as in the root
// locale. Bytes that are not valid UTF-8 are copied unchanged.
std::string to_upper_full(std::string_view utf8);

// The full upper-case mapping of one code point, appended to `out` as UTF-8.
void append_upper_full(std::string& out, char32_t code_point);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace litedump
