#include "dump/upper_case.h"

#include <gtest/gtest.h>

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
        {"\xFF\xC3", "\xFF\xC3"},                    // not UTF-8: copied unchanged
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_upper_full(input), expected) << input;
    }
}

}  // namespace
}  // namespace litedump
