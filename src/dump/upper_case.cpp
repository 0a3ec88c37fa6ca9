// The full Unicode upper-case mapping of UTF-8 text, from the generated table of
// upper_case_table.cpp; the column type translation upper-cases a declared type with it.

#include "dump/upper_case.h"

#include <algorithm>

#include "dump/upper_case_table.h"

namespace litedump {
namespace {

// Decodes one UTF-8 sequence at the start of `text`; returns its length, or 0 when the bytes
// there are not a valid sequence.
std::size_t decode_utf8(std::string_view text, char32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_upper_full(std::string& out, char32_t code_point) {
    using detail::upper_case_entries;
    const auto* end = upper_case_entries + detail::upper_case_entry_count;
    const auto* found = std::lower_bound(
        upper_case_entries, end, code_point,
        [](const detail::upper_case_entry& e, char32_t cp) { return e.code_point < cp; });
    if (found == end || found->code_point != code_point) {
        append_utf8(out, code_point);
    } else if (found->length == 1) {
        append_utf8(out, found->target);
    } else {
        for (std::size_t i = 0; i < found->length; ++i) {
            append_utf8(out, detail::upper_case_expansions[found->target + i]);
        }
    }
}

std::string to_upper_full(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const unsigned char c = static_cast<unsigned char>(utf8.front());
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
            utf8.remove_prefix(1);
            continue;
        }
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(utf8, code_point);
        if (length == 0) {
            out.push_back(static_cast<char>(c));
            utf8.remove_prefix(1);
            continue;
        }
        append_upper_full(out, code_point);
        utf8.remove_prefix(length);
    }
    return out;
}

}  // namespace litedump
