// The whole text literal, with the form the processor gets and with the portable scans, and the
// escaped text in each form (SSE2, 16 bytes at a time with a step per escape; SSSE3, 16 at a
// time by shuffle expansion; AVX2, 64 at a time; each where the processor runs it), against
// the scalar contract, which looks at one byte at a time. The text is the fuzzer's own buffer
// and each form writes into room of exactly its bound, so AddressSanitizer catches a read past
// the text or a write past the room.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/value_literal.h"
#include "portable_forms.h"
#include "text_forms.h"

namespace {

// The rule as the manual page gives it: empty text is NULL; otherwise the text escaped, quoted.
std::string reference_literal(std::string_view text) {
    if (text.empty()) return "NULL";
    return "'" + litedump::testing_support::scalar_escaped(text) + "'";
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
        expect(escaped(litedump::put_escaped_text_sse2), expected, "escaped text, SSE2");
        if (litedump::ssse3_text_writers_available()) {
            expect(escaped(litedump::put_escaped_text_ssse3), expected, "escaped text, SSSE3");
        }
        if (litedump::avx2_text_writers_available()) {
            expect(escaped(litedump::put_escaped_text_avx2), expected, "escaped text, AVX2");
        }
    }
    expect(portable_forms::format_text_literal(text), expected, "format_value_literal (portable)");
    // Appended after what a buffer already holds, as rows are built.
    std::string appended = "INSERT INTO t VALUES (";
    litedump::append_value_literal(appended, value);
    expect(appended, "INSERT INTO t VALUES (" + expected, "append_value_literal");
    return 0;
}
