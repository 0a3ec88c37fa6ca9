// The room contract of put_value_literal: it never writes past literal_bound(value) bytes,
// and it writes exactly what format_value_literal returns. Each literal goes into a buffer of
// exactly that size followed by guard bytes, which AddressSanitizer also watches.
//
// The first input byte picks the kind of value made from the rest:
//   0: text as it is            1: text of only ' \ NUL CR 0x1A, each picked by a byte
//   2: bytes, repeated 1 to 250 times into a long blob
//   3: an integer from eight bytes        4: a real from eight bytes (any bit pattern)
//   5: a real read from the rest as decimal text          6: null
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sanitizer/asan_interface.h>

#include "dump/value_literal.h"
#include "portable_forms.h"

namespace {

constexpr std::size_t guard_size = 64;
constexpr unsigned char guard_byte = 0xA5;

[[noreturn]] void fail(const char* what, std::size_t bound, std::size_t written) {
    std::fprintf(stderr, "%s: bound %zu, written %zu\n", what, bound, written);
    std::abort();
}

// Writes through `put` into exactly `bound` bytes with guards after them; returns what it wrote.
template <typename Put>
std::string put_with_guards(std::size_t bound, Put put, const char* form) {
    auto* const buffer = static_cast<char*>(std::malloc(bound + guard_size));
    std::memset(buffer + bound, guard_byte, guard_size);
    ASAN_POISON_MEMORY_REGION(buffer + bound, guard_size);
    char* const end = put(buffer);
    ASAN_UNPOISON_MEMORY_REGION(buffer + bound, guard_size);
    const auto written = static_cast<std::size_t>(end - buffer);
    if (end < buffer || written > bound) fail(form, bound, written);
    for (std::size_t i = 0; i < guard_size; ++i) {
        if (static_cast<unsigned char>(buffer[bound + i]) != guard_byte) fail(form, bound, bound + i + 1);
    }
    std::string literal(buffer, written);
    std::free(buffer);
    return literal;
}

void check(const litedump::cell_value& value) {
    const std::size_t bound = litedump::literal_bound(value);
    const std::string written =
        put_with_guards(bound, [&](char* q) { return litedump::put_value_literal(q, value); }, "put_value_literal");
    if (written != litedump::format_value_literal(value)) {
        std::fprintf(stderr, "put_value_literal wrote \"%s\", format_value_literal \"%s\"\n", written.c_str(),
                     litedump::format_value_literal(value).c_str());
        std::abort();
    }
    if (value.kind == litedump::value_kind::text) {
        const std::size_t portable_bound = portable_forms::text_literal_bound(value.bytes);
        const std::string portable = put_with_guards(
            portable_bound, [&](char* q) { return portable_forms::put_text_literal(q, value.bytes); },
            "put_value_literal (portable)");
        if (portable != written) {
            std::fprintf(stderr, "the portable text literal differs\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint8_t eight[8] = {};
    std::memcpy(eight, rest.data(), rest.size() < 8 ? rest.size() : 8);
    switch (mode % 7) {
        case 0:
            check(litedump::cell_value::of_text(rest));
            break;
        case 1: {
            static constexpr char escaped[] = {'\'', '\\', '\0', '\r', '\x1A'};
            std::string text;
            for (const char c : rest) text.push_back(escaped[static_cast<unsigned char>(c) % 5]);
            check(litedump::cell_value::of_text(text));
            break;
        }
        case 2: {
            std::string blob;
            const std::size_t copies = 1 + (mode / 7) * 256 / 37;  // 1 to 250 copies
            for (std::size_t i = 0; i < copies; ++i) blob.append(rest);
            check(litedump::cell_value::of_bytes(blob));
            break;
        }
        case 3: {
            std::int64_t integer;
            std::memcpy(&integer, eight, sizeof integer);
            check(litedump::cell_value::of_integer(integer));
            break;
        }
        case 4: {
            double real;
            std::memcpy(&real, eight, sizeof real);
            check(litedump::cell_value::of_real(real));
            break;
        }
        case 5: {
            const std::string decimal(rest.substr(0, 64));
            check(litedump::cell_value::of_real(std::strtod(decimal.c_str(), nullptr)));
            break;
        }
        default:
            check(litedump::cell_value::null());
    }
    return 0;
}
