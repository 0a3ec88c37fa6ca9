#pragma once

// The check of a UTF-16 database's text as stored, before the library converts it to UTF-8
// and quietly mends what is not valid.

#include <string_view>

namespace litedump {

// True when `bytes` are well-formed UTF-16 in the given byte order: a whole number of 16-bit
// units, each high surrogate followed by a low one, and no low surrogate without a high one
// before it.
bool is_valid_utf16(std::string_view bytes, bool big_endian);

}  // namespace litedump
