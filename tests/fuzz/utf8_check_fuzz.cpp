// Every form of the UTF-8 check (SSSE3 lookup where the processor has it, the DFA with SSE2
// masks, the DFA with the portable scans) against a byte-at-a-time decoder, and every form of
// the text literal that checks as it writes against that decoder and an escaper that looks at
// one byte at a time. The text is the fuzzer's own buffer and each literal is written into room
// of exactly its bound, so AddressSanitizer catches a read past the text or a write past the room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"
#include "plain_escape.h"
#include "portable_forms.h"

namespace {

// Decodes one character at a time by the Unicode standard's definition of well-formed UTF-8.
bool reference_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t cp;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, cp = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, cp = lead & 0x07u;
        } else {
            return false;  // a continuation byte first, or F8..FF
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length]) return false;                 // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;          // surrogate
        if (cp > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

void expect(bool got, bool expected, const char* form, std::string_view text) {
    if (got == expected) return;
    std::fprintf(stderr, "%s says %s for %zu bytes:", form, got ? "valid" : "invalid", text.size());
    for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

// A literal form that checks as it writes: no end for text that is not valid, else the literal.
void expect_literal(char* (*put)(char*, std::string_view), bool valid, const char* form, std::string_view text) {
    std::vector<char> room(litedump::text_literal_bound(text.size()));
    const char* const end = put(room.data(), text);
    expect(end != nullptr, valid, form, text);
    if (end == nullptr) return;
    const std::string expected = "'" + litedump::testing_support::plain_escaped_text(text) + "'";
    if (std::string(static_cast<const char*>(room.data()), end) == expected) return;
    std::fprintf(stderr, "%s wrote another literal for %zu bytes of valid text\n", form, text.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool expected = reference_valid(text);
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
    expect_literal(litedump::put_valid_text_literal, expected, "checked literal", text);
    expect_literal(litedump::put_valid_text_literal_narrow, expected, "checked literal, DFA and step per escape", text);
    if (litedump::expanded_escaping_available()) {
        expect_literal(litedump::put_valid_text_literal_expanded, expected, "checked literal, SSSE3", text);
    }
    if (litedump::wide_escaping_available()) {
        expect_literal(litedump::put_valid_text_literal_wide, expected, "checked literal, AVX2", text);
    }
    expect_literal(portable_forms::put_valid_text_literal, expected, "checked literal (portable)", text);
    return 0;
}
