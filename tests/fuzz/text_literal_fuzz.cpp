// The whole text literal, with the form the processor gets and with the portable scans, and the
// escaped text in each form (16 bytes at a time, with a step per escape and, where SSSE3 runs,
// by shuffle expansion; and 64 where AVX2 runs), against an escaper that looks at one byte at
// a time. The text is the fuzzer's own buffer and each form writes into room of exactly its
// bound, so AddressSanitizer catches a read past the text or a write past the room.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/value_literal.h"
#include "plain_escape.h"
#include "portable_forms.h"

namespace {

// The rule as the manual page gives it: empty text is NULL; otherwise the text escaped, quoted.
std::string reference_literal(std::string_view text) {
    if (text.empty()) return "NULL";
    return "'" + litedump::testing_support::plain_escaped_text(text) + "'";
}

void expect(const std::string& got, const std::string& expected, const char* form) {
    if (got == expected) return;
    std::fprintf(stderr, "%s wrote %zu bytes where %zu were expected\n", form, got.size(), expected.size());
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    std::fprintf(stderr, "first difference at byte %zu\n", at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string expected = reference_literal(text);
    const auto value = litedump::cell_value::of_text(text);
    expect(litedump::format_value_literal(value), expected, "format_value_literal");
    if (!text.empty()) {
        const auto escaped = [&](char* (*put)(char*, std::string_view)) {
            std::vector<char> room(litedump::escaped_text_bound(text.size()));
            return "'" + std::string(room.data(), put(room.data(), text)) + "'";
        };
        expect(escaped(litedump::put_escaped_text_narrow), expected, "escaped text, 16 bytes at a time");
        if (litedump::expanded_escaping_available()) {
            expect(escaped(litedump::put_escaped_text_expanded), expected, "escaped text, 16 bytes at a time, expanded");
        }
        if (litedump::wide_escaping_available()) {
            expect(escaped(litedump::put_escaped_text_wide), expected, "escaped text, 64 bytes at a time");
        }
    }
    expect(portable_forms::format_text_literal(text), expected, "format_value_literal (portable)");
    // Appended after what a buffer already holds, as rows are built.
    std::string appended = "INSERT INTO t VALUES (";
    litedump::append_value_literal(appended, value);
    expect(appended, "INSERT INTO t VALUES (" + expected, "append_value_literal");
    return 0;
}
