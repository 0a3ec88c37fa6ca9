#include "export/table_reader.h"

#include "export/export_error.h"
#include "export/utf8_check.h"

namespace litedump {
namespace {

// Appends `name` between `quote` characters, each quote inside doubled.
void append_quoted(std::string& out, std::string_view name, char quote) {
    out.push_back(quote);
    for (const char c : name) {
        if (c == quote) out.push_back(quote);
        out.push_back(c);
    }
    out.push_back(quote);
}

std::string table_context(const sqlite_connection& connection, std::string_view table_name, std::string_view what) {
    return connection.path() + ": table " + quote_for_message(table_name) + ": " + std::string(what);
}

// A text field of the current result row, checked to be valid UTF-8.
std::string_view text_field(const sqlite_statement& cursor, int field, std::string_view what) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(cursor.handle(), field));
    const int size = sqlite3_column_bytes(cursor.handle(), field);
    if (text == nullptr) {
        if (sqlite3_errcode(sqlite3_db_handle(cursor.handle())) == SQLITE_NOMEM) cursor.fail();
        return {};
    }
    const std::string_view value(text, static_cast<std::size_t>(size));
    if (!is_valid_utf8(value)) {
        cursor.fail(std::string(what) + " is not valid UTF-8: " + quote_for_message(value));
    }
    return value;
}

}  // namespace

std::vector<std::string> read_table_names(const sqlite_connection& connection) {
    sqlite_statement cursor(connection, "SELECT name FROM sqlite_master WHERE type='table';",
                            connection.path() + ": cannot list tables");
    std::vector<std::string> table_names;
    while (cursor.step()) {
        table_names.emplace_back(text_field(cursor, 0, "a table name"));
    }
    return table_names;
}

std::vector<column_info> read_table_columns(const sqlite_connection& connection, std::string_view table_name) {
    std::string sql = "PRAGMA table_xinfo(";
    append_quoted(sql, table_name, '\'');
    sql.append(");");
    sqlite_statement cursor(connection, sql, table_context(connection, table_name, "cannot read its column list"));
    // Fields: cid, name, type, notnull, dflt_value, pk, hidden. Hidden 1 marks a virtual
    // table's hidden column, which selecting all columns leaves out; 2 and 3 are generated.
    constexpr int name_field = 1, type_field = 2, hidden_field = 6;
    std::vector<column_info> columns;
    while (cursor.step()) {
        if (sqlite3_column_int(cursor.handle(), hidden_field) == 1) continue;
        column_info column;
        column.column_name = text_field(cursor, name_field, "a column name");
        column.column_type = text_field(cursor, type_field, "the declared type of column " + quote_for_message(column.column_name));
        columns.push_back(std::move(column));
    }
    return columns;
}

namespace {
std::string select_all_sql(std::string_view table_name) {
    std::string sql = "SELECT * FROM ";
    append_quoted(sql, table_name, '"');
    sql.push_back(';');
    return sql;
}
}  // namespace

table_row_reader::table_row_reader(const sqlite_connection& connection, std::string_view table_name)
    : cursor_(connection, select_all_sql(table_name), table_context(connection, table_name, "cannot read its rows")),
      column_count_(static_cast<std::size_t>(sqlite3_column_count(cursor_.handle()))) {}

bool table_row_reader::read_next(row& values) {
    if (!cursor_.step()) return false;
    ++row_number_;
    sqlite3_stmt* const stmt = cursor_.handle();
    values.resize(column_count_);
    for (std::size_t i = 0; i < column_count_; ++i) {
        const int field = static_cast<int>(i);
        cell_value& value = values[i];
        switch (sqlite3_column_type(stmt, field)) {
            case SQLITE_INTEGER:
                value = cell_value::of_integer(sqlite3_column_int64(stmt, field));
                break;
            case SQLITE_FLOAT:
                value = cell_value::of_real(sqlite3_column_double(stmt, field));
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, field));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, field));
                if (text == nullptr) cursor_.fail();  // only when out of memory
                value = cell_value::of_text({text, size});
                if (!is_valid_utf8(value.bytes)) {
                    const char* name = sqlite3_column_name(stmt, field);
                    cursor_.fail("row " + std::to_string(row_number_) + ", column " +
                                 quote_for_message(name ? name : "") + ": text is not valid UTF-8");
                }
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, field));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, field));
                if (bytes == nullptr && size != 0) cursor_.fail();
                value = cell_value::of_bytes({bytes, size});
                break;
            }
            default:
                value = cell_value::null();
                break;
        }
    }
    return true;
}

}  // namespace litedump
