#include "dump/upper_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace litedump {
namespace {

TEST(ToUpperFull, MapsWithTheFullUnicodeMapping) {
    const std::pair<const char*, const char*> cases[] = {
        {"integer", "INTEGER"},
        {"MiXeD 123_", "MIXED 123_"},
        {"\xC4\xB1", "I"},                           // dotless i
        {"\xEF\xAC\x81", "FI"},                      // ligature fi
        {"\xC3\x9F", "SS"},                          // sharp s
        {"\xC5\x89", "\xCA\xBCN"},                   // n preceded by apostrophe
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // e acute
        {"\xCF\x82", "\xCE\xA3"},                    // final sigma
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},    // Deseret, four bytes
        {"\xE1\xBE\x80", "\xE1\xBC\x88\xCE\x99"},    // Greek with ypogegrammeni
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_upper_full(input), expected) << input;
    }
}

TEST(ToUpperFull, CopiesBytesThatAreNotUtf8Unchanged) {
    // Each byte of a sequence that is not UTF-8 is copied as it is, and what follows it is
    // mapped again from the next byte: a letter after a broken sequence is still upper-cased.
    // A sequence cut by the end of the text is cut from a whole one, whose next byte, in memory
    // after the text's end, must not be read.
    struct invalid_case {
        const char* name;
        std::string_view input;
        std::string_view expected;
        std::size_t length = std::string_view::npos;  // the bytes of `input` that are the text
    };
    const invalid_case cases[] = {
        {"bytes that never start a sequence", "\xFF\xFE" "a", "\xFF\xFE" "A"},
        {"a continuation byte alone", "\x80" "a", "\x80" "A"},
        {"overlong 2-byte 'a'", "\xC1\xA1" "a", "\xC1\xA1" "A"},
        {"overlong 3-byte 'a'", "\xE0\x81\xA1", "\xE0\x81\xA1"},
        {"overlong 3-byte U+07FF", "\xE0\x9F\xBF", "\xE0\x9F\xBF"},
        {"overlong 4-byte 'a'", "\xF0\x80\x81\xA1", "\xF0\x80\x81\xA1"},
        {"overlong 4-byte U+FFFF", "\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF"},
        {"surrogate U+D800", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"surrogate U+DFFF", "\xED\xBF\xBF", "\xED\xBF\xBF"},
        {"U+110000, above the last code point", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {"a 4-byte lead above F4", "\xF5\x80\x80\x80", "\xF5\x80\x80\x80"},
        {"2-byte sequence cut at the end", "a\xC3\xA9", "A\xC3", 2},
        {"3-byte sequence cut at the end", "\xE1\xBE\xBE", "\xE1\xBE", 2},
        {"4-byte sequence cut at the end", "\xF0\x90\x90\xA8", "\xF0\x90\x90", 3},
        {"3-byte sequence cut short by a letter", "\xE1\xBE" "a", "\xE1\xBE" "A"},
        {"4-byte sequence cut short by a letter", "\xF0\x90\x90" "a", "\xF0\x90\x90" "A"},
        {"a lead byte followed by a whole sequence", "\xE1\xC3\xA9", "\xE1\xC3\x89"},
    };
    for (const invalid_case& c : cases) {
        EXPECT_EQ(to_upper_full(c.input.substr(0, c.length)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace litedump
