#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/cell_value.h"
#include "export/sqlite_database.h"

namespace litedump {

// How the database stores its text. The library hands text out as UTF-8 whatever the
// encoding, and its conversion from UTF-16 quietly mends what is not valid UTF-16, so text
// of a UTF-16 database is checked in that encoding first.
enum class text_encoding { utf8, utf16le, utf16be };

text_encoding read_text_encoding(const sqlite_connection& connection);

// "<database>: table "<name>": <what>", the context of a failure within one table.
std::string table_context(const sqlite_connection& connection, std::string_view table_name, std::string_view what);

// The names of all tables, in the order of the schema listing. The library's own tables
// (sqlite_sequence, ...) are included; views, indexes and triggers are not.
std::vector<std::string> read_table_names(const sqlite_connection& connection, text_encoding encoding);

// From this many columns on, a table is read last column first. The library parses a row's
// record header only as far as the column being read; reading the last one first makes it take
// the whole header at once, where reading in order extends it column by column. When the row
// spills onto overflow pages and its header reaches past the part kept on the table's own
// page, each extension copies the header again, for every column. Measured in instructions:
// 3 % fewer at 8 columns, 5 to 7 % from 16 on, and 44 % at 500 columns of reals, whose rows
// spill. It costs a second preparation of the query, about 16,000 instructions a table, which
// many small narrow tables would not win back (5,000 tables of three columns and one row:
// 43 % more), so narrower tables are read in order.
inline constexpr int last_column_first_from = 16;

// Reads the rows of one table, one at a time, so memory does not grow with the table.
class table_row_reader {
public:
    // `table_name` must stay valid while the reader is used: a failure names the table.
    table_row_reader(const sqlite_connection& connection, text_encoding encoding, std::string_view table_name);

    // Steps to the next row; false when there is none. Text that is not valid in the
    // database's encoding fails.
    bool read_next();

    // The columns that the rows hold values for, in order, with their declared types:
    // generated columns included, the hidden columns of a virtual table left out. Known from
    // the first read_next on: the library prepares the query again at its first step when
    // another process has changed the schema since it was prepared, so only the columns of
    // the query as it runs then describe the values.
    const std::vector<column_info>& columns() const { return columns_; }

    // The row read last. Its text and bytes view the library's memory and stay valid until
    // the next call of read_next.
    const row& values() const { return values_; }
    // How many bytes the texts and bytes values of that row hold together.
    std::size_t value_bytes() const { return value_bytes_; }
    // Which row that is, counting from 1; 0 before the first.
    std::uint64_t row_number() const { return row_number_; }

private:
    void take_columns();
    // "<database>: table "<name>": cannot read its rows", made only when a read fails.
    std::function<std::string()> failure_context() const;

    // Where the rows come from, for the context of a failure, which is made only then; the
    // caller keeps the name alive while it reads. Before the cursor, which may fail at once.
    const sqlite_connection& connection_;
    std::string_view table_name_;
    sqlite_statement cursor_;
    text_encoding encoding_;
    std::vector<column_info> columns_;
    row values_;
    std::size_t value_bytes_ = 0;
    std::uint64_t row_number_ = 0;
    int first_field_ = 0;  // 1 when the query reads the last column first, as an extra field 0
    bool started_ = false;
};

}  // namespace litedump
