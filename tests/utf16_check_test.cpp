#include "dump/utf16_check.h"

#include <gtest/gtest.h>

#include <string>

namespace litedump {
namespace {

using namespace std::string_view_literals;

// UTF-16 little-endian bytes from 16-bit units; the big-endian form swaps each pair.
std::string units(std::initializer_list<unsigned> values, bool big_endian) {
    std::string out;
    for (const unsigned v : values) {
        const char low = static_cast<char>(v & 0xFF), high = static_cast<char>(v >> 8);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

TEST(IsValidUtf16, PairsSurrogatesInEitherByteOrder) {
    struct utf16_case {
        const char* name;
        std::initializer_list<unsigned> units;
        bool valid;
    } const cases[] = {
        {"empty", {}, true},
        {"ASCII", {0x0041, 0x0000, 0x007F}, true},
        {"BMP edges around the surrogates", {0xD7FF, 0xE000, 0xFFFF, 0xFEFF}, true},
        {"a pair", {0xD83D, 0xDE00}, true},
        {"U+10000 and U+10FFFF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}, true},
        {"lone low, then A", {0xDC00, 0x0041}, false},
        {"lone low at the end", {0x0041, 0xDFFF}, false},
        {"two highs", {0xD800, 0xD800}, false},
        {"high, then A", {0xDBFF, 0x0041}, false},
        {"high at the end", {0x0041, 0xD800}, false},
        {"pair, then a lone low", {0xD800, 0xDC00, 0xDC00}, false},
    };
    for (const bool big_endian : {false, true}) {
        for (const utf16_case& c : cases) {
            EXPECT_EQ(is_valid_utf16(units(c.units, big_endian), big_endian), c.valid)
                << c.name << (big_endian ? ", big-endian" : ", little-endian");
        }
    }
    // The bytes DC 00 are U+00DC read little-endian, and a lone low surrogate read big-endian.
    EXPECT_FALSE(is_valid_utf16(units({0x00DC}, false), true));
    EXPECT_TRUE(is_valid_utf16(units({0x00DC}, false), false));
}

TEST(IsValidUtf16, AnOddByteCountIsNeverValid) {
    for (const std::string_view bytes : {"A"sv, "A\0B"sv, "\0\0\0"sv}) {
        EXPECT_FALSE(is_valid_utf16(bytes, false)) << bytes.size();
        EXPECT_FALSE(is_valid_utf16(bytes, true)) << bytes.size();
    }
}

}  // namespace
}  // namespace litedump
