#pragma once

// One value as the literal its kind gives it (NULL, digits, a quoted text, X'...'), and the
// room any value needs: the per-value switch beneath the row statement.

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "dump/cell_value.h"
#include "dump/number_literal.h"
#include "dump/text_literal.h"

namespace litedump {

// The SQL literal for one value, decided by the value's own kind:
//   null, empty text      -> NULL
//   text                  -> 'O''Brien'; also \ -> \\, NUL -> \0, CR -> \r, 0x1A -> \Z
//   integer               -> -42
//   real                  -> shortest round-trip form: 1.0, 0.0001, 1e+16, 1.5e-05
//   +/- infinity          -> +/-3.4028234663852886e+38, the largest FLOAT the server takes
//   bytes                 -> X'00FF'; empty bytes -> X''
std::string format_value_literal(const cell_value& value);

// The same literal, appended to `out` without any allocation beyond its growth.
void append_value_literal(std::string& out, const cell_value& value);

// For building several literals into one buffer: literal_bound(value) bytes at `q` are room
// enough for put_value_literal, which writes the literal there and returns its end.
constexpr std::size_t literal_bound(const cell_value& value) {
    switch (value.kind) {
        case value_kind::text:
            return text_literal_bound(value.bytes.size());
        case value_kind::bytes:
            return 2 * value.bytes.size() + 3;
        default:
            return number_literal_bound;  // also room for NULL
    }
}
char* put_value_literal(char* q, const cell_value& value);

// The upper-case hex digits of `bytes`, two per byte, without the X'' around them: the body of
// a bytes literal, for one written in pieces. Needs 2 * bytes.size() bytes at `q`.
char* put_hex_digits(char* q, std::string_view bytes);

namespace detail {
// The literals of the kinds that put_value_literal leaves to a call: an infinite real, a bytes
// value and NULL.
char* put_infinity_literal(char* q, bool negative);
char* put_bytes_literal(char* q, std::string_view bytes);
char* put_null_literal(char* q);
}  // namespace detail

// The literal of a real value, for a writer that has its kind already: digits for a finite
// one, the largest FLOAT for an infinite one, NULL for NaN.
inline char* put_real_value_literal(char* q, double real) {
    if (!std::isfinite(real)) [[unlikely]] {
        // The database stores NaN as null; kept so for any caller.
        if (std::isnan(real)) return detail::put_null_literal(q);
        return detail::put_infinity_literal(q, real < 0);
    }
    return put_real_literal(q, real);
}

// The same for a text value: an empty text is NULL.
inline char* put_text_value_literal(char* q, std::string_view text) {
    return text.empty() ? detail::put_null_literal(q) : put_text_literal(q, text);
}

// put_value_literal for the row statement's loop, where the switch on the kind is inlined:
// each number and text goes straight to its writer.
inline char* put_value_literal_inline(char* q, const cell_value& value) {
    switch (value.kind) {
        case value_kind::integer:
            return put_integer_literal(q, value.integer);
        case value_kind::text:
            return put_text_value_literal(q, value.bytes);
        case value_kind::real:
            return put_real_value_literal(q, value.real);
        case value_kind::bytes:
            return detail::put_bytes_literal(q, value.bytes);
        case value_kind::null:
            break;
    }
    return detail::put_null_literal(q);
}

}  // namespace litedump
