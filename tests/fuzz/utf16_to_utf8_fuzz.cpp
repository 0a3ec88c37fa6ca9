// The conversion of a UTF-16 database's text to UTF-8, as the processor gets it and with the
// portable scans, in either byte order, against a plain conversion (plain_utf16.h), and the
// UTF-16 check against the same. The text is the fuzzer's own buffer and the UTF-8 is written
// into room of exactly its bound, so AddressSanitizer catches a read past the text or a write
// past the room.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dump/utf16_check.h"
#include "dump/utf16_to_utf8.h"
#include "plain_utf16.h"
#include "portable_forms.h"

namespace {

[[noreturn]] void fail(const char* form, const char* what, std::string_view bytes, bool big_endian) {
    std::fprintf(stderr, "%s %s for %zu bytes, %s:", form, what, bytes.size(),
                 big_endian ? "big-endian" : "little-endian");
    for (const char c : bytes) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

void expect_conversion(char* (*put)(char*, std::string_view, bool), const char* form, std::string_view bytes,
                       bool big_endian, const std::optional<std::string>& expected) {
    const std::size_t bound = litedump::utf8_bound_of_utf16(bytes.size());
    const std::unique_ptr<char[]> room(new char[bound]);
    const char* const end = put(room.get(), bytes, big_endian);
    if ((end != nullptr) != expected.has_value()) {
        fail(form, end != nullptr ? "converts what is not UTF-16" : "refuses UTF-16", bytes, big_endian);
    }
    if (end != nullptr && std::string_view(room.get(), static_cast<std::size_t>(end - room.get())) != *expected) {
        fail(form, "writes other UTF-8", bytes, big_endian);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool big_endian : {false, true}) {
        const std::optional<std::string> expected = litedump::testing_support::plain_utf8_of_utf16(bytes, big_endian);
        if (litedump::is_valid_utf16(bytes, big_endian) != expected.has_value()) {
            fail("is_valid_utf16", "disagrees", bytes, big_endian);
        }
        if (portable_forms::is_valid_utf16(bytes, big_endian) != expected.has_value()) {
            fail("portable is_valid_utf16", "disagrees", bytes, big_endian);
        }
        expect_conversion(litedump::put_utf8_of_utf16, "put_utf8_of_utf16", bytes, big_endian, expected);
        expect_conversion(portable_forms::put_utf8_of_utf16, "portable put_utf8_of_utf16", bytes, big_endian, expected);
    }
    return 0;
}
