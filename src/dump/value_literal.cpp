#include "dump/value_literal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace litedump {
namespace {

constexpr std::string_view largest_float = "3.4028234663852886e+38";

// The escape written for each byte that a text literal cannot hold as it is, or 0.
// The apostrophe is doubled; backslash escapes are on in the server's default mode, so a
// backslash must be escaped too; NUL, CR and 0x1A do not survive the stock client raw.
struct text_escapes {
    char replacement[256] = {};
    constexpr text_escapes() {
        replacement[static_cast<unsigned char>('\'')] = '\'';
        replacement[static_cast<unsigned char>('\\')] = '\\';
        replacement[0x00] = '0';
        replacement[static_cast<unsigned char>('\r')] = 'r';
        replacement[0x1A] = 'Z';
    }
};
constexpr text_escapes escapes;

void append_text(std::string& out, std::string_view text) {
    out.push_back('\'');
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p) {
        const char replacement = escapes.replacement[static_cast<unsigned char>(*p)];
        if (replacement == 0) continue;
        out.append(run, p);
        out.push_back(*p == '\'' ? '\'' : '\\');
        out.push_back(replacement);
        run = p + 1;
    }
    out.append(run, end);
    out.push_back('\'');
}

void append_integer(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void append_bytes(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::size_t start = out.size();
    out.resize(start + 3 + 2 * bytes.size());
    char* p = out.data() + start;
    *p++ = 'X';
    *p++ = '\'';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = hex[b >> 4];
        *p++ = hex[b & 0x0F];
    }
    *p = '\'';
}

}  // namespace

void append_real(std::string& out, double value) {
    // to_chars in scientific form yields the shortest round-trip digits: "-d.ddde+XX".
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[20];
    std::size_t digit_count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[digit_count++] = *p;
    }
    ++p;  // 'e'
    int exponent = 0;
    std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);

    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digit_count > 1) {
            out.push_back('.');
            out.append(digits + 1, digit_count - 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out.push_back('0');
        append_integer(out, magnitude);
    } else if (exponent >= 0) {
        const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digit_count <= integer_digits) {
            out.append(digits, digit_count);
            out.append(integer_digits - digit_count, '0');
            out.append(".0");
        } else {
            out.append(digits, integer_digits);
            out.push_back('.');
            out.append(digits + integer_digits, digit_count - integer_digits);
        }
    } else {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, digit_count);
    }
}

void append_value_literal(std::string& out, const cell_value& value) {
    switch (value.kind) {
        case value_kind::text:
            if (value.bytes.empty()) {
                out.append("NULL");
            } else {
                append_text(out, value.bytes);
            }
            return;
        case value_kind::null:
            out.append("NULL");
            return;
        case value_kind::integer:
            append_integer(out, value.integer);
            return;
        case value_kind::real:
            if (std::isinf(value.real)) {
                if (value.real < 0) out.push_back('-');
                out.append(largest_float);
            } else if (std::isnan(value.real)) {
                out.append("NULL");  // the database stores NaN as null; kept so for any caller
            } else {
                append_real(out, value.real);
            }
            return;
        case value_kind::bytes:
            append_bytes(out, value.bytes);
            return;
    }
}

std::string format_value_literal(const cell_value& value) {
    std::string out;
    append_value_literal(out, value);
    return out;
}

}  // namespace litedump
