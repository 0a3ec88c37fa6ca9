// Every form of the UTF-8 check (SSSE3 and AVX2 lookup where the processor has them, the DFA
// with SSE2 masks, the DFA with the portable scans) against the scalar contract, a decoder of
// one character at a time, and every form of the text literal that checks as it writes against
// the literal's scalar contract. The text is the fuzzer's own buffer and each literal is
// written into room of exactly its bound, so AddressSanitizer catches a read past the text or
// a write past the room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"
#include "portable_forms.h"

namespace {

void expect(bool got, bool expected, const char* form, std::string_view text) {
    if (got == expected) return;
    std::fprintf(stderr, "%s says %s for %zu bytes:", form, got ? "valid" : "invalid", text.size());
    for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

// A literal form that checks as it writes against the scalar contract: no end for text that is
// not valid, else the same literal.
void expect_literal(char* (*put)(char*, std::string_view), const char* form, std::string_view text) {
    std::vector<char> expected(litedump::text_literal_bound(text.size()));
    const char* const expected_end = litedump::put_valid_text_literal_scalar(expected.data(), text);
    std::vector<char> room(litedump::text_literal_bound(text.size()));
    const char* const end = put(room.data(), text);
    expect(end != nullptr, expected_end != nullptr, form, text);
    if (end == nullptr) return;
    if (std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) ==
        std::string_view(expected.data(), static_cast<std::size_t>(expected_end - expected.data()))) {
        return;
    }
    std::fprintf(stderr, "%s wrote another literal for %zu bytes of valid text\n", form, text.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool expected = litedump::is_valid_utf8_scalar(text);
    expect(litedump::is_valid_utf8(text), expected, "is_valid_utf8", text);
    expect(litedump::is_valid_utf8_dfa(text), expected, "DFA (SSE2 masks)", text);
    if (litedump::utf8_lookup_available()) {
        expect(litedump::is_valid_utf8_lookup(text), expected, "SSSE3 lookup", text);
    }
    if (litedump::utf8_wide_lookup_available()) {
        expect(litedump::is_valid_utf8_wide_lookup(text), expected, "AVX2 lookup", text);
    }
    expect(portable_forms::is_valid_utf8(text), expected, "portable is_valid_utf8", text);
    expect(portable_forms::is_valid_utf8_dfa(text), expected, "portable DFA", text);
    expect_literal(litedump::put_valid_text_literal, "checked literal", text);
    expect_literal(litedump::put_valid_text_literal_sse2, "checked literal, SSE2 (DFA, step per escape)", text);
    if (litedump::ssse3_text_writers_available()) {
        expect_literal(litedump::put_valid_text_literal_ssse3, "checked literal, SSSE3", text);
    }
    if (litedump::avx2_text_writers_available()) {
        expect_literal(litedump::put_valid_text_literal_avx2, "checked literal, AVX2", text);
    }
    expect_literal(portable_forms::put_valid_text_literal, "checked literal (portable)", text);
    return 0;
}
