#pragma once

// The row statement: "INSERT INTO <name> VALUES (...);" built straight into the caller's room,
// with the bound that room needs, or as parts of bounded size for a row too large to build
// whole. The hot per-row path of the export.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "dump/cell_value.h"
#include "dump/text_literal.h"
#include "dump/value_literal.h"

namespace litedump {

// "INSERT INTO name VALUES (": the part of every row statement that depends only on the
// table, built once per table so the per-row path does not quote the name again.
std::string insert_statement_prefix(std::string_view table_name);

// For building a row statement straight into an output buffer: insert_data_bound() bytes at
// `q` are room enough for put_insert_data_sql, which writes "<prefix>1, 'a', NULL);" there and
// returns its end.
std::size_t insert_data_bound(std::string_view statement_prefix, const row& values);
char* put_insert_data_sql(char* q, std::string_view statement_prefix, const row& values);

// The pieces of that statement around its literals, for a writer that puts each literal as it
// reads the value: the prefix, ", " before every literal but the first, and the closing ");".
inline char* put_statement_start(char* q, std::string_view statement_prefix) {
    // Sixteen bytes at a time, the last sixteen overlapping, rather than a call per row. Most
    // prefixes ("INSERT INTO " and " VALUES (" around the name) are two such pieces, with no
    // loop; the test for it has the same answer for every row of a table.
    const char* const from = statement_prefix.data();
    const std::size_t size = statement_prefix.size();
    const std::size_t last = size - 16;  // where the last sixteen bytes start, when there are that many
    if (last > 16) [[unlikely]] {
        if (size < 16) {
            std::memcpy(q, from, size);
            return q + size;
        }
        for (std::size_t at = 16; at < last; at += 16) std::memcpy(q + at, from + at, 16);
    }
    std::memcpy(q, from, 16);
    std::memcpy(q + last, from + last, 16);
    return q + size;
}
// Stores four bytes, the separator and two that the literal or the end after it writes over:
// one store of a 32-bit constant, where one of two bytes takes two instructions.
inline char* put_value_separator(char* q) {
    std::memcpy(q, ", \0", 4);
    return q + 2;
}
inline char* put_statement_end(char* q) {
    std::memcpy(q, ");", 2);
    return q + 2;
}
// The end in place of the separator just before `q`, which put_value_separator stored as four
// bytes: the same four bytes again, in one store.
inline char* put_statement_end_over_separator(char* q) {
    std::memcpy(q - 2, ");\0", 4);
    return q;
}

// The same room from the row's shape alone, with no pass over its values: how many values it
// has and how many bytes its texts and bytes values hold together (their `bytes` sizes).
constexpr std::size_t insert_data_bound(std::string_view statement_prefix, std::size_t value_count,
                                        std::size_t value_bytes) {
    // One room for a value of every kind, with no branch on the kind: each kind's literal_bound
    // grows by two for each of its bytes (a text's escapes, a bytes value's hex digits), so two
    // a byte and the largest room of an empty value of any kind (a number or NULL holds no
    // bytes) hold any literal. Then two for each separator or the end.
    constexpr std::size_t fixed = std::max({literal_bound(cell_value::of_text({})), literal_bound(cell_value::of_bytes({})),
                                            literal_bound(cell_value::null())});
    return statement_prefix.size() + 2 + value_count * (fixed + 2) + 2 * value_bytes;
}

// Source bytes of a large text or bytes value per part of a statement written in parts: its
// escaped text or hex digits take at most twice that, little enough to stay in the cache.
constexpr std::size_t insert_data_piece_size = std::size_t{64} << 10;

// The same statement as put_insert_data_sql, as a sequence of parts of bounded size, so that a
// huge row never needs room for all of it at once: for each part, `append(bound, put)` gives
// `put(room)` at least `bound` bytes at `room` to write the part in, and `put` returns its end.
// The prefix, each separator with the value after it, and the closing ");" are parts; a text or
// bytes value longer than `piece_size` (at least 1) is cut into pieces of that many source
// bytes between its opening quote and its closing one (escaping and hex digits look at one byte
// at a time, so a cut may fall anywhere, in a UTF-8 sequence too). The parts together are the
// statement.
template <class Append>
void put_insert_data_in_parts(std::string_view statement_prefix, const row& values, std::size_t piece_size,
                              Append&& append) {
    append(statement_prefix.size(), [&](char* q) { return put_statement_start(q, statement_prefix); });
    bool first = true;
    for (const cell_value& value : values) {
        const bool separated = !first;
        first = false;
        const auto put_separator = [separated](char* q) { return separated ? put_value_separator(q) : q; };
        const bool text = value.kind == value_kind::text;
        if ((!text && value.kind != value_kind::bytes) || value.bytes.size() <= piece_size) {
            append(literal_bound(value) + 2, [&](char* q) { return put_value_literal(put_separator(q), value); });
            continue;
        }
        append(4, [&](char* q) {
            q = put_separator(q);
            if (!text) *q++ = 'X';
            *q++ = '\'';
            return q;
        });
        for (std::size_t at = 0; at < value.bytes.size(); at += piece_size) {
            const std::string_view piece = value.bytes.substr(at, piece_size);
            if (text) {
                append(escaped_text_bound(piece.size()), [&](char* q) { return put_escaped_text(q, piece); });
            } else {
                append(2 * piece.size(), [&](char* q) { return put_hex_digits(q, piece); });
            }
        }
        append(1, [](char* q) {
            *q++ = '\'';
            return q;
        });
    }
    append(2, [](char* q) { return put_statement_end(q); });
}

// Appends one row statement, "<prefix>1, 'a', NULL);", to `out`.
void append_insert_data_sql(std::string& out, std::string_view statement_prefix, const row& values);

// "INSERT INTO name VALUES (literal, ...);" for one row; values match columns by position.
// Example: t, (1, O'Brien, null) -> INSERT INTO t VALUES (1, 'O''Brien', NULL);
std::string build_insert_data_sql(std::string_view table_name, const row& values);

}  // namespace litedump
