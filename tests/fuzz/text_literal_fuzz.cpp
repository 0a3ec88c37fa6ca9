// The whole text literal, with the SSE2 scans and with the portable ones, against an escaper
// that looks at one byte at a time. The text is the fuzzer's own buffer, so a read past its
// end (the in-place chunks) is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dump/value_literal.h"
#include "portable_forms.h"

namespace {

// The rule as the README gives it: empty text is NULL; otherwise quoted, with ' as '',
// \ as \\, NUL as \0, CR as \r and 0x1A as \Z, every other byte as it is.
std::string reference_literal(std::string_view text) {
    if (text.empty()) return "NULL";
    std::string out = "'";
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
    out += "'";
    return out;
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
    expect(litedump::format_value_literal(value), expected, "format_value_literal (SSE2)");
    expect(portable_forms::format_text_literal(text), expected, "format_value_literal (portable)");
    // Appended after what a buffer already holds, as rows are built.
    std::string appended = "INSERT INTO t VALUES (";
    litedump::append_value_literal(appended, value);
    expect(appended, "INSERT INTO t VALUES (" + expected, "append_value_literal");
    return 0;
}
