#pragma once

// Reading from the database: its text encoding, its table list, and each table's rows one at a
// time with the columns they hold values for, text checked in the database's own encoding.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/cell_value.h"
#include "export/sql_file_writer.h"
#include "export/sqlite_database.h"

namespace litedump {

// How the database stores its text. The library hands text out as UTF-8 whatever the
// encoding, and its conversion from UTF-16 quietly mends what is not valid UTF-16, so text
// of a UTF-16 database is checked in that encoding first, or converted by the row loop
// itself, which checks it as it goes.
enum class text_encoding { utf8, utf16le, utf16be };

text_encoding read_text_encoding(const sqlite_connection& connection);

// "<database>: table "<name>": <what>", the context of a failure within one table.
std::string table_context(const sqlite_connection& connection, std::string_view table_name, std::string_view what);

// The names of all tables, in the order of the schema listing. The library's own tables
// (sqlite_sequence, ...) are included; views, indexes and triggers are not.
std::vector<std::string> read_table_names(const sqlite_connection& connection, text_encoding encoding);

// From this many columns on, a table is read with its last column's type first, which makes
// the library parse each row's record header once instead of extending it column by column;
// narrower tables do not win back the second preparation of the query it costs (the figures
// are in docs/performance.md). A table as wide as the library's limit on result columns is
// read in order, and so is one whose wide query fails to prepare or at its first step
// (another process renamed or dropped the last column in between).
inline constexpr int last_column_first_from = 16;

// Reads the rows of one table, one at a time, so memory does not grow with the table.
class table_row_reader {
public:
    // `table_name` must stay valid while the reader is used: a failure names the table.
    table_row_reader(const sqlite_connection& connection, text_encoding encoding, std::string_view table_name);

    // Steps to the next row and reads its values; false when there is none. Text that is not
    // valid in the database's encoding fails.
    bool read_next();

    // The same without reading the values, for write_statements.
    bool step();

    // Why write_statements returned.
    enum class rows_end {
        last_row,        // the last row is written
        row_too_large,   // the row stepped to is not written, and values() holds it
        stop_requested,  // a request to stop came before the row stepped to was written
    };

    // Writes the statement of the row stepped to, "<statement_prefix>1, 'a', NULL);", into
    // `output` as it reads each value, with no copy of the row in between, then steps and does
    // the same for each row after it: the export's per-row path. Text that is not valid fails as
    // in read_next. It returns at the last row, before a row whose statement would need more
    // than `whole_limit` bytes of room (insert_data_bound), which is read into values() for a
    // statement in parts instead (so is a row of no values, which no table's query gives), and
    // at a request to stop, seen before each row.
    rows_end write_statements(std::string_view statement_prefix, sql_file_writer& output, std::size_t whole_limit);

    // The columns that the rows hold values for, in order, with their declared types:
    // generated columns included, the hidden columns of a virtual table left out. Known from
    // the first read_next on: the library prepares the query again at its first step when
    // another process has changed the schema since it was prepared, so only the columns of
    // the query as it runs then describe the values.
    const std::vector<column_info>& columns() const { return columns_; }

    // The row read last. Its text and bytes view the library's memory, or the reader's own,
    // and stay valid until the next call of read_next or write_statements.
    const row& values() const { return values_; }
    // The query the rows are read with: the plain one, or the one that reads the last
    // column's type first. Known from the first read_next on, like the columns.
    std::string_view query() const;
    // How many bytes the texts and bytes values of that row hold together.
    std::size_t value_bytes() const { return value_bytes_; }
    // Which row that is, counting from 1; 0 before the first.
    std::uint64_t row_number() const { return row_number_; }

private:
    // The first step's result, after falling back to the plain query when the wide one fails.
    int start(int rc);
    bool step_further(int rc);
    void take_columns();
    template <text_encoding encoding>
    void read_values(std::size_t from, std::size_t to);
    template <text_encoding encoding>
    rows_end write_statements_in(std::string_view statement_prefix, sql_file_writer& output, std::size_t whole_limit);
    // One value's literal in the row loop, at `q`, which moves to its end; false, with the
    // value in `too_large`, when the row needs more room than `whole_limit`.
    template <text_encoding encoding>
    bool put_field_literal(char*& q, int field, sql_file_writer& output, std::size_t whole_limit, cell_value& too_large);
    // The row loop's failures, out of line, so that its path keeps no address for them.
    [[noreturn]] void fail_out_of_memory() const;
    [[noreturn]] void fail_text_value(int field) const;
    // Room for `size` bytes of UTF-8 converted from UTF-16 by the row loop, kept from row to row.
    char* utf8_room(std::size_t size);
    char* grow_utf8_room(std::size_t size);
    // "<database>: table "<name>": cannot read its rows", made only when a read fails.
    std::function<std::string()> failure_context() const;

    // Where the rows come from, for the context of a failure, which is made only then; the
    // caller keeps the name alive while it reads. Before the cursor, which may fail at once.
    const sqlite_connection& connection_;
    std::string_view table_name_;
    sqlite_statement cursor_;
    // The plain query, kept while cursor_ holds the wide one and has not yet taken a step.
    std::optional<sqlite_statement> plain_;
    text_encoding encoding_;
    std::vector<column_info> columns_;
    row values_;
    std::size_t value_bytes_ = 0;
    std::uint64_t row_number_ = 0;
    std::string_view statement_prefix_;  // write_statements's, while it runs
    std::size_t row_room_ = 0;           // its room for a row before the texts and bytes values
    int end_field_ = 0;                  // and the field after the last value's
    int first_field_ = 0;  // 1 when the query reads the last column first, as an extra field 0
    std::unique_ptr<char[]> utf8_;  // utf8_room's, of utf8_size_ bytes
    std::size_t utf8_size_ = 0;
    bool started_ = false;
};

}  // namespace litedump
