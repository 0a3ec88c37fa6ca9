#pragma once

#include <string_view>

namespace litedump {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence. Runs of ASCII are checked eight bytes at a time.
bool is_valid_utf8(std::string_view text);

}  // namespace litedump
