#pragma once

// The values a row statement is built from: one value as the database returns it, tagged by
// its own storage class (not its column's type), the row that holds them in column order, and
// a column's name with its declared type.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace litedump {

// The storage class of one value, as the database reports it for that value alone.
enum class value_kind : std::uint8_t { null, integer, real, text, bytes };

// One value as read from the database. For text and bytes, `bytes` views memory owned by
// whoever read the value (valid until the next row is read); text is valid UTF-8.
struct cell_value {
    value_kind kind = value_kind::null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;

    static constexpr cell_value null() { return {}; }
    static constexpr cell_value of_integer(std::int64_t v) { return {value_kind::integer, v, 0.0, {}}; }
    static constexpr cell_value of_real(double v) { return {value_kind::real, 0, v, {}}; }
    static constexpr cell_value of_text(std::string_view v) { return {value_kind::text, 0, 0.0, v}; }
    static constexpr cell_value of_bytes(std::string_view v) { return {value_kind::bytes, 0, 0.0, v}; }
};

// The values of one table row, one per column, in column order.
using row = std::vector<cell_value>;

// One column of a table: its name and its declared type as written (empty when none).
struct column_info {
    std::string column_name;
    std::string column_type;
};

}  // namespace litedump
