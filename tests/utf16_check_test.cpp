#include "dump/utf16_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plain_utf16.h"
#include "random_bits.h"

namespace litedump {
namespace {

using namespace std::string_view_literals;

// UTF-16 bytes from 16-bit units.
std::string units(std::initializer_list<unsigned> values, bool big_endian) {
    return testing_support::utf16_bytes(std::vector<unsigned>(values), big_endian);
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
        // A pair must start with its high half: a low one first is never one.
        {"two lows", {0xDC00, 0xDC00}, false},
        {"reversed pair", {0xDE00, 0xD83D}, false},
        {"low, then high, then low", {0xDFFF, 0xDBFF, 0xDC00}, false},
        {"highest low twice", {0xDFFF, 0xDFFF}, false},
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

// The definition, one unit at a time: a high surrogate must be followed by a low one, and a low
// one may only follow a high one.
bool plain_utf16_check(const std::vector<unsigned>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool high = values[i] >= 0xD800 && values[i] <= 0xDBFF;
        const bool low = values[i] >= 0xDC00 && values[i] <= 0xDFFF;
        if (low) return false;
        if (high && !(++i < values.size() && values[i] >= 0xDC00 && values[i] <= 0xDFFF)) return false;
    }
    return true;
}

// Long texts are checked several units at a time: surrogates at every place relative to those
// groups, and lone ones among them, must be judged exactly as one unit at a time would.
TEST(IsValidUtf16, AgreesWithAPlainCheckOnRandomUnits) {
    const unsigned alphabet[] = {0x0041, 0x00D8, 0x00DC, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    testing_support::random_bits random(7);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned> values(random.below(70));
        for (unsigned& v : values) {
            // Mostly pairs, so that many long inputs are valid; sometimes any unit alone.
            v = alphabet[random.below(std::size(alphabet))];
        }
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            if (random.below(4) != 0 && values[i] >= 0xD800 && values[i] <= 0xDBFF) values[++i] = 0xDC00 + (round & 0x3FF);
            else if (random.below(4) != 0 && values[i] >= 0xDC00 && values[i] <= 0xDFFF) values[i] = 0x0042;
        }
        const bool expected = plain_utf16_check(values);
        valid += expected ? 1 : 0;
        for (const bool big_endian : {false, true}) {
            ASSERT_EQ(is_valid_utf16(testing_support::utf16_bytes(values, big_endian), big_endian), expected)
                << "round " << round << (big_endian ? ", big-endian" : ", little-endian");
        }
    }
    // Both answers must be common, or the comparison shows little.
    EXPECT_GT(valid, 2000);
    EXPECT_LT(valid, 18000);
}

}  // namespace
}  // namespace litedump
