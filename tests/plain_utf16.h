#pragma once

// UTF-16 one unit at a time, written for clarity rather than speed: the oracle that the tests
// and fuzz targets compare the UTF-16 check and the conversion to UTF-8 with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace litedump::testing_support {

// The bytes of 16-bit units in the given byte order.
inline std::string utf16_bytes(const std::vector<unsigned>& units, bool big_endian) {
    std::string out;
    for (const unsigned unit : units) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

// The UTF-8 of UTF-16 bytes by the definition: a high surrogate and the low one after it make
// one code point, each code point is written in the fewest bytes; none for an odd count of
// bytes or a surrogate that is not one of such a pair.
inline std::optional<std::string> plain_utf8_of_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unit = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big_endian ? (std::uint32_t{first} << 8 | second) : (std::uint32_t{second} << 8 | first);
    };
    const std::size_t units = bytes.size() / 2;
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == units) return std::nullopt;
            const std::uint32_t low = unit(++i);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace litedump::testing_support
