#pragma once

// The text literal's escaping rule, one byte at a time, written for clarity rather than speed:
// the oracle that the tests and fuzz targets compare the fast escaping with.

#include <string>
#include <string_view>

namespace litedump::testing_support {

// ' as '', \ as \\, NUL as \0, CR as \r and 0x1A as \Z, every other byte as it is.
inline std::string plain_escaped_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\'': out += "''"; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            case '\r': out += "\\r"; break;
            case '\x1A': out += "\\Z"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace litedump::testing_support
