// Checks the generated upper-case table against ICU's root-locale upper-casing for every
// code point. ICU serves only this test; the program carries its own table.

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <gtest/gtest.h>

#include <string>

#include "dump/upper_case.h"

namespace litedump {
namespace {

std::string icu_upper(char32_t code_point) {
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(code_point));
    UChar upper[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t upper_length = u_strToUpper(upper, 16, source, source_length, "", &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::string utf8;
    for (int32_t i = 0; i < upper_length;) {
        UChar32 c;
        U16_NEXT(upper, i, upper_length, c);
        append_utf8(utf8, static_cast<char32_t>(c));
    }
    return utf8;
}

TEST(UpperCaseTable, MatchesIcuRootLocaleForEveryCodePoint) {
    ASSERT_EQ(std::string(U_UNICODE_VERSION).substr(0, 2), "15") << "table and ICU must share a Unicode version";
    int mismatches = 0;
    int mapped = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string source;
        append_utf8(source, cp);
        const std::string ours = to_upper_full(source);
        const std::string theirs = icu_upper(cp);
        if (ours != source) ++mapped;
        if (ours != theirs && ++mismatches <= 20) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": table and ICU differ";
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(mapped, 1400);  // the table is really there
}

}  // namespace
}  // namespace litedump
