// The database's rows read and written in one loop: the table list, each table's column list
// from its row query, every value checked as it is read, and each row's statement built
// straight into the writer's buffer, or in parts when one is too large to build whole.

#include "export/table_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include "dump/identifier.h"
#include "dump/insert_data.h"
#include "dump/message_text.h"
#include "dump/text_literal.h"
#include "dump/utf16_check.h"
#include "dump/utf16_to_utf8.h"
#include "dump/utf8_check.h"
#include "export/export_error.h"
#include "export/platform/interruption.h"

namespace litedump {
namespace {

constexpr std::string_view out_of_memory = "out of memory";

// Calls `read` with the encoding as a constant of its type, so that each encoding's reads are
// an instance of their own and a UTF-8 database's rows pay nothing for UTF-16.
template <class Read>
decltype(auto) with_encoding(text_encoding encoding, Read&& read) {
    switch (encoding) {
        case text_encoding::utf8:
            return read(std::integral_constant<text_encoding, text_encoding::utf8>{});
        case text_encoding::utf16le:
            return read(std::integral_constant<text_encoding, text_encoding::utf16le>{});
        case text_encoding::utf16be:
            break;
    }
    return read(std::integral_constant<text_encoding, text_encoding::utf16be>{});
}

std::string_view encoding_name(text_encoding encoding) { return encoding == text_encoding::utf8 ? "UTF-8" : "UTF-16"; }

// "<what> is not valid <encoding>: <text quoted>", the reason a name or type cannot be read.
std::string invalid_text_reason(std::string_view what, text_encoding encoding, std::string_view text) {
    return std::string(what) + " is not valid " + std::string(encoding_name(encoding)) + ": " + quote_for_message(text);
}

// The library's value of a text, not null, as UTF-8: its bytes as stored in a UTF-8 database,
// not checked; in a UTF-16 one, the library's conversion. Calls `out_of_memory` (which does
// not return) only when the library runs out of memory; the row loop passes one that needs no
// address kept for it.
template <class OutOfMemory>
inline std::string_view utf8_text_of(sqlite3_value* value, OutOfMemory&& out_of_memory) {
    const auto* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (utf8 == nullptr) [[unlikely]] out_of_memory();  // only a failed allocation gives none
    return {utf8, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// The same for the bytes of a bytes value.
template <class OutOfMemory>
inline std::string_view bytes_of(sqlite3_value* value, OutOfMemory&& out_of_memory) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    if (bytes == nullptr && size != 0) [[unlikely]] out_of_memory();
    return {bytes, size};
}

// The library's value of a text, not null: its bytes as UTF-8; false when the text is not
// valid in the database's encoding. Fails the cursor only when the library runs out of
// memory. A template on the encoding, so that a UTF-8 database's rows pay nothing for UTF-16.
template <text_encoding encoding>
inline bool read_text(const sqlite_statement& cursor, sqlite3_value* value, std::string_view& text) {
    if constexpr (encoding != text_encoding::utf8) {
        // The bytes as stored, before the library converts them to UTF-8.
        const auto* raw = static_cast<const char*>(sqlite3_value_blob(value));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        if (raw == nullptr && size != 0) cursor.fail(out_of_memory);
        if (!is_valid_utf16({raw, size}, encoding == text_encoding::utf16be)) return false;
    }
    text = utf8_text_of(value, [&] { cursor.fail(out_of_memory); });
    // The library's conversion of valid UTF-16 is valid UTF-8: only a UTF-8 database's text,
    // handed out as stored, needs the check.
    return encoding != text_encoding::utf8 || is_valid_utf8(text);
}

// The same for `field` of the current row, empty for a null.
template <text_encoding encoding>
inline bool read_text(const sqlite_statement& cursor, int field, std::string_view& text) {
    sqlite3_value* const value = sqlite3_column_value(cursor.handle(), field);
    if (value == nullptr) cursor.fail(out_of_memory);
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        text = {};
        return true;
    }
    return read_text<encoding>(cursor, value, text);
}

bool read_text(const sqlite_statement& cursor, int field, text_encoding encoding, std::string_view& text) {
    return with_encoding(encoding, [&](auto known) { return read_text<decltype(known)::value>(cursor, field, text); });
}

// A name in `field` (the table list's), which fails the cursor when it is not valid text.
std::string_view name_field(const sqlite_statement& cursor, int field, text_encoding encoding, std::string_view what) {
    std::string_view text;
    if (!read_text(cursor, field, encoding, text)) {
        const auto* raw = static_cast<const char*>(sqlite3_column_blob(cursor.handle(), field));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(cursor.handle(), field));
        cursor.fail(invalid_text_reason(what, encoding, {raw, size}));
    }
    return text;
}

}  // namespace

std::string table_context(const sqlite_connection& connection, std::string_view table_name, std::string_view what) {
    return connection.path() + ": table " + quote_for_message(table_name) + ": " + std::string(what);
}

text_encoding read_text_encoding(const sqlite_connection& connection) {
    sqlite_statement cursor(connection, "PRAGMA encoding;", connection.path() + ": cannot read its text encoding");
    if (!cursor.step()) cursor.fail("no answer");
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(cursor.handle(), 0));
    const std::string_view encoding = name ? name : "";
    if (encoding == "UTF-8") return text_encoding::utf8;
    if (encoding == "UTF-16le") return text_encoding::utf16le;
    if (encoding == "UTF-16be") return text_encoding::utf16be;
    cursor.fail("unknown text encoding " + quote_for_message(encoding));
}

std::vector<std::string> read_table_names(const sqlite_connection& connection, text_encoding encoding) {
    sqlite_statement cursor(connection, "SELECT name FROM sqlite_master WHERE type='table';",
                            connection.path() + ": cannot list tables");
    std::vector<std::string> table_names;
    while (cursor.step()) {
        table_names.emplace_back(name_field(cursor, 0, encoding, "a table name"));
    }
    return table_names;
}

namespace {
// "SELECT * FROM <table>;", or with `last_column`
// "SELECT typeof(<table>.<last_column>), * FROM <table>;". The column is named with its table:
// a library that takes a double-quoted name of no column for a string (as the system's may)
// does so only for a name alone, so a column gone fails the query on every library.
std::string select_sql(std::string_view table_name, const char* last_column = nullptr) {
    std::string sql = "SELECT ";
    if (last_column != nullptr) {
        sql.append("typeof(");
        append_quoted(sql, table_name, '"');
        sql.push_back('.');
        append_quoted(sql, last_column, '"');
        sql.append("), ");
    }
    sql.append("* FROM ");
    append_quoted(sql, table_name, '"');
    sql.push_back(';');
    return sql;
}
}  // namespace

table_row_reader::table_row_reader(const sqlite_connection& connection, text_encoding encoding,
                                   std::string_view table_name)
    : connection_(connection),
      table_name_(table_name),
      cursor_(connection, select_sql(table_name), failure_context()),
      encoding_(encoding) {
    const int count = sqlite3_column_count(cursor_.handle());
    // The wide query has one field more than the table has columns.
    if (count < last_column_first_from || count >= sqlite3_limit(connection.handle(), SQLITE_LIMIT_COLUMN, -1)) {
        return;
    }
    const char* const last = sqlite3_column_name(cursor_.handle(), count - 1);
    if (last == nullptr) cursor_.fail(out_of_memory);
    try {
        plain_.emplace(connection, select_sql(table_name, last), failure_context());
    } catch (const export_error&) {
        return;  // the plain query reads the table all the same, or says why it cannot
    }
    cursor_ = std::move(*plain_);  // the two trade places: the plain one waits in plain_
    first_field_ = 1;
}

std::string_view table_row_reader::query() const {
    const char* const sql = sqlite3_sql(cursor_.handle());
    return sql != nullptr ? sql : "";
}

int table_row_reader::start(int rc) {
    started_ = true;
    if (plain_) {
        // The wide query fails where the plain one need not when the library prepares it again
        // at this step for a changed schema and its last column is gone. A failure of the file
        // or of the lock is the plain query's as well: it is reported, not waited for twice.
        const int primary = rc & 0xFF;
        const bool fall_back = primary == SQLITE_ERROR || primary == SQLITE_SCHEMA;
        if (fall_back) {
            cursor_ = std::move(*plain_);
            first_field_ = 0;
        }
        plain_.reset();  // finalizes the query not read: the plain one, or after a fall back the wide one
        if (fall_back) rc = sqlite3_step(cursor_.handle());
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) take_columns();
    return rc;
}

namespace {
// UTF-16 units in the given byte order as UTF-8 for a report, each unit that is no half of a pair
// written as UTF-8 would write its code point, which is not valid UTF-8, so that the report
// shows it as the bytes \xED\xA0\x80 (D800), as it shows such bytes in a UTF-8 database.
std::string utf8_for_report(std::string_view bytes, bool big_endian) {
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? char32_t{p[2 * i]} << 8 | p[2 * i + 1] : char32_t{p[2 * i + 1]} << 8 | p[2 * i];
    };
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    if (bytes.size() % 2 != 0) out.push_back(static_cast<char>(p[bytes.size() - 1]));  // shown as \xNN
    return out;
}

// The library names a UTF-16 database's columns, and their declared types, from the table's
// definition converted to UTF-8, which quietly mends a lone or reversed surrogate: the
// definition is checked as stored first. It is read while the row query holds its read of the
// database, so it is the definition those columns came from (a table of no rows has ended
// that read, and is checked in a read of its own).
void check_definition_as_stored(const sqlite_connection& connection, text_encoding encoding,
                                std::string_view table_name) {
    sqlite_statement definition(connection, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1;",
                                [&] { return table_context(connection, table_name, "cannot read its column list"); });
    if (sqlite3_bind_text(definition.handle(), 1, table_name.data(), static_cast<int>(table_name.size()),
                          SQLITE_STATIC) != SQLITE_OK) {
        definition.fail();
    }
    while (definition.step()) {
        sqlite3_value* const value = sqlite3_column_value(definition.handle(), 0);
        if (value == nullptr) definition.fail(out_of_memory);
        if (sqlite3_value_type(value) != SQLITE_TEXT) continue;
        const auto* raw = static_cast<const char*>(sqlite3_value_blob(value));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        if (raw == nullptr && size != 0) definition.fail(out_of_memory);
        const bool big_endian = encoding == text_encoding::utf16be;
        if (is_valid_utf16({raw, size}, big_endian)) continue;
        throw export_error(table_context(connection, table_name,
                                         "cannot read its column list: its definition is not valid UTF-16: " +
                                             quote_for_message(utf8_for_report({raw, size}, big_endian))));
    }
}
}  // namespace

std::function<std::string()> table_row_reader::failure_context() const {
    return [this] { return table_context(connection_, table_name_, "cannot read its rows"); };
}

void table_row_reader::take_columns() {
    // The row statement names its own columns, with the declared type of each: one query
    // per table instead of a second one for the column list, which would cost the library
    // another lock, unlock and check of the file. Selecting all columns includes generated
    // columns and leaves out the hidden columns of a virtual table, exactly like the values.
    if (encoding_ != text_encoding::utf8) check_definition_as_stored(connection_, encoding_, table_name_);
    sqlite3_stmt* const stmt = cursor_.handle();
    const int count = sqlite3_column_count(stmt);
    columns_.reserve(static_cast<std::size_t>(count - first_field_));
    for (int i = first_field_; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        if (name == nullptr) cursor_.fail(out_of_memory);
        const char* type = sqlite3_column_decltype(stmt, i);
        column_info& column = columns_.emplace_back(column_info{name, type ? type : ""});
        // The library hands names and types out as UTF-8, whatever the database's encoding.
        const auto fail_column = [&](const std::string& what, std::string_view text) {
            throw export_error(table_context(connection_, table_name_,
                                             "cannot read its column list: " +
                                                 invalid_text_reason(what, text_encoding::utf8, text)));
        };
        if (!is_valid_utf8(column.column_name)) fail_column("a column name", column.column_name);
        if (!is_valid_utf8(column.column_type)) {
            fail_column("the declared type of column " + quote_for_message(column.column_name), column.column_type);
        }
    }
    values_.resize(columns_.size());
}

namespace {

[[noreturn]] void fail_text_value(const sqlite_statement& cursor, int field, std::uint64_t row_number,
                                  text_encoding encoding) {
    const char* name = sqlite3_column_name(cursor.handle(), field);
    cursor.fail("row " + std::to_string(row_number) + ", column " + quote_for_message(name ? name : "") +
                ": text is not valid " + std::string(encoding_name(encoding)));
}

// One value of the current row, as the library holds it.
//
// Each value is read through the library's own value object: one call for the column, then
// plain reads of it, instead of a column call (with its error bookkeeping) for the type and
// again for the contents. The library is configured single-threaded, so the object needs no lock.
// Calls `out_of_memory` (which does not return) for no value, as utf8_text_of does.
template <class OutOfMemory>
inline sqlite3_value* column_value(const sqlite_statement& cursor, int field, OutOfMemory&& out_of_memory) {
    sqlite3_value* const column = sqlite3_column_value(cursor.handle(), field);
    if (column == nullptr) [[unlikely]] out_of_memory();
    return column;
}

// The text of a text `column` in `field`, checked. The row number is read only for a failure.
template <text_encoding encoding>
inline std::string_view text_of(const sqlite_statement& cursor, sqlite3_value* column, int field,
                                const std::uint64_t& row_number) {
    std::string_view text;
    if (!read_text<encoding>(cursor, column, text)) fail_text_value(cursor, field, row_number, encoding);
    return text;
}

}  // namespace

// Reads values [from, to) of the current row into values_, adding their texts' and bytes' sizes
// to value_bytes_.
template <text_encoding encoding>
void table_row_reader::read_values(std::size_t from, std::size_t to) {
    cell_value* const out = values_.data();
    for (std::size_t i = from; i < to; ++i) {
        const int field = static_cast<int>(i) + first_field_;
        sqlite3_value* const column = column_value(cursor_, field, [this] { fail_out_of_memory(); });
        cell_value& value = out[i];
        switch (sqlite3_value_type(column)) {
            case SQLITE_INTEGER:
                value = cell_value::of_integer(sqlite3_value_int64(column));
                break;
            case SQLITE_FLOAT:
                value = cell_value::of_real(sqlite3_value_double(column));
                break;
            case SQLITE_TEXT:
                value = cell_value::of_text(text_of<encoding>(cursor_, column, field, row_number_));
                value_bytes_ += value.bytes.size();
                break;
            case SQLITE_BLOB:
                value = cell_value::of_bytes(bytes_of(column, [this] { fail_out_of_memory(); }));
                value_bytes_ += value.bytes.size();
                break;
            default:
                value = cell_value::null();
                break;
        }
    }
}

bool table_row_reader::step() {
    const int rc = sqlite3_step(cursor_.handle());
    if (rc == SQLITE_ROW && started_) [[likely]] {
        ++row_number_;
        return true;
    }
    return step_further(rc);
}

// The first step, the last and a failure, out of the way of the steps between: kept out of
// line, so that those need no stack frame for its reports.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, cold))
#endif
bool table_row_reader::step_further(int rc) {
    if (!started_) rc = start(rc);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        cursor_.fail("row " + std::to_string(row_number_ + 1) + ": " + library_message(connection_.handle()));
    }
    if (rc == SQLITE_DONE) return false;
    ++row_number_;
    return true;
}

#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, cold))
#endif
void table_row_reader::fail_out_of_memory() const {
    cursor_.fail(out_of_memory);
}

#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, cold))
#endif
void table_row_reader::fail_text_value(int field) const {
    litedump::fail_text_value(cursor_, field, row_number_, encoding_);
}

inline char* table_row_reader::utf8_room(std::size_t size) {
    return size < utf8_size_ ? utf8_.get() : grow_utf8_room(size);
}

// At least a few kilobytes, so that short texts never come here again; a larger text's room,
// one and a half times its UTF-16 size, is less than the library's own conversion allocates for
// it (twice).
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, cold))
#endif
char* table_row_reader::grow_utf8_room(std::size_t size) {
    const std::size_t wanted = std::max<std::size_t>(size + 1, 4096);
    utf8_.reset();
    utf8_size_ = 0;
    try {
        utf8_ = std::make_unique_for_overwrite<char[]>(wanted);
    } catch (const std::bad_alloc&) {
        fail_out_of_memory();
    }
    utf8_size_ = wanted;
    return utf8_.get();
}

bool table_row_reader::read_next() {
    if (!step()) return false;
    value_bytes_ = 0;
    with_encoding(encoding_, [&](auto known) { read_values<decltype(known)::value>(0, values_.size()); });
    return true;
}

// Writes the literal of `field` of the row at hand at `q`, the step of write_statements_in for
// one value, and moves `q` to its end. False when the value makes the row's statement need
// more room than `whole_limit`, with the value (checked already) in `too_large`. Always inlined
// into the row loop, where a call a value would cost its saves and restores; the kinds that
// always fit return true as a constant, so that the loop tests nothing after them.
template <text_encoding encoding>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline bool table_row_reader::put_field_literal(char*& q, int field, sql_file_writer& output, std::size_t whole_limit,
                                                cell_value& too_large) {
    const auto no_memory = [this] { fail_out_of_memory(); };
    // The row's room so far: two bytes more for each byte of a text or bytes value.
    const auto room_with = [&](std::string_view bytes) {
        value_bytes_ += bytes.size();
        return row_room_ + 2 * value_bytes_;
    };
    // The kinds are tested in the order of how common they are in most tables.
    sqlite3_value* const column = column_value(cursor_, field, no_memory);
    const int type = sqlite3_value_type(column);
    if (type == SQLITE_INTEGER) [[likely]] {
        q = put_integer_literal(q, sqlite3_value_int64(column));
    } else if (type == SQLITE_FLOAT) {
        q = put_real_value_literal(q, sqlite3_value_double(column));
    } else if (type == SQLITE_TEXT) {
        if constexpr (encoding == text_encoding::utf8) {
            // Checked as it is written, in the same pass; a text too large for the statement
            // is checked on its own.
            const std::string_view text = utf8_text_of(column, no_memory);
            const std::size_t room = room_with(text);
            if (room > whole_limit) [[unlikely]] {
                if (!is_valid_utf8(text)) fail_text_value(field);
                too_large = cell_value::of_text(text);
                return false;
            }
            if (text.empty()) {
                q = detail::put_null_literal(q);
            } else {
                q = put_valid_text_literal(output.room_for_more(q, room), text);
                if (q == nullptr) [[unlikely]] fail_text_value(field);
            }
        } else {
            // Converted from the bytes as stored, which checks them too; the library's
            // conversion would copy every text first.
            const std::string_view stored = bytes_of(column, no_memory);
            char* const utf8 = utf8_room(utf8_bound_of_utf16(stored.size()));
            const char* const utf8_end = put_utf8_of_utf16(utf8, stored, encoding == text_encoding::utf16be);
            if (utf8_end == nullptr) [[unlikely]] fail_text_value(field);
            const std::string_view text(utf8, static_cast<std::size_t>(utf8_end - utf8));
            const std::size_t room = room_with(text);
            if (room > whole_limit) [[unlikely]] {
                too_large = cell_value::of_text(text);
                return false;
            }
            q = put_text_value_literal(output.room_for_more(q, room), text);
        }
    } else if (type == SQLITE_BLOB) {
        const std::string_view bytes = bytes_of(column, no_memory);
        const std::size_t room = room_with(bytes);
        if (room > whole_limit) [[unlikely]] {
            too_large = cell_value::of_bytes(bytes);
            return false;
        }
        q = detail::put_bytes_literal(output.room_for_more(q, room), bytes);
    } else {
        q = detail::put_null_literal(q);
    }
    return true;
}

template <text_encoding encoding>
table_row_reader::rows_end table_row_reader::write_statements_in(std::string_view statement_prefix,
                                                                 sql_file_writer& output, std::size_t whole_limit) {
    // One call for all the rows that follow, so that a row costs no call of its own, and what
    // is the same for every row is worked out once. That is kept in the reader and read from
    // there at each row (the prefix, the fields, the room, the library's cursor): kept in
    // registers, it would be saved and restored around every call into the library.
    const std::size_t count = values_.size();
    const int first_field = first_field_;
    const int end_field = first_field + static_cast<int>(count);
    end_field_ = end_field;
    // Too large to build whole: nothing of the row is taken as written, and it is read for a
    // statement in parts, keeping the value at hand (checked already).
    const auto too_large = [&](int field, const cell_value& value) {
        const auto at = static_cast<std::size_t>(field - first_field);
        value_bytes_ = 0;
        read_values<encoding>(0, at);
        if (at < count) {
            values_[at] = value;
            value_bytes_ += value.bytes.size();
            read_values<encoding>(at + 1, count);
        }
        return rows_end::row_too_large;
    };
    // The room for every value as a number, then two bytes more for each byte of a text or
    // bytes value as it comes (value_bytes_ counts them, put_field_literal adds them): the same
    // bound as insert_data_bound's, learned value by value. Every row needs the first at least,
    // so a row of so many columns that it is too much for one is too much for all. A row of no
    // values (no query of a table gives one) goes the same way, so that the loop below need
    // not ask each row.
    statement_prefix_ = statement_prefix;
    row_room_ = insert_data_bound(statement_prefix, count, 0);
    if (row_room_ > whole_limit || count == 0) [[unlikely]] return too_large(end_field, cell_value::null());
    cell_value too_large_value;
    do {
        if (interrupted()) [[unlikely]] return rows_end::stop_requested;
        value_bytes_ = 0;
        char* q = put_statement_start(output.start_statement(row_room_), statement_prefix_);
        // Each literal with a separator after it, the last one's then replaced by the end.
        int field = first_field_;
        do {
            if (!put_field_literal<encoding>(q, field, output, whole_limit, too_large_value)) [[unlikely]] {
                return too_large(field, too_large_value);
            }
            q = put_value_separator(q);
        } while (++field != end_field_);
        output.end_statement(put_statement_end_over_separator(q));
        // The step between rows, inline; the last step and a failure go out of line.
        const int rc = sqlite3_step(cursor_.handle());
        if (rc != SQLITE_ROW) [[unlikely]] {
            if (!step_further(rc)) break;
        } else {
            ++row_number_;
        }
    } while (true);
    return rows_end::last_row;
}

table_row_reader::rows_end table_row_reader::write_statements(std::string_view statement_prefix,
                                                              sql_file_writer& output, std::size_t whole_limit) {
    return with_encoding(encoding_, [&](auto known) {
        return write_statements_in<decltype(known)::value>(statement_prefix, output, whole_limit);
    });
}

}  // namespace litedump
