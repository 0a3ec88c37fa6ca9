// The export run from start to end: the checks on the database file, the connection, the table
// list, the output file and the guard that it is none of the library's files, then each table's
// definition and rows through the writer, and what is left behind when any of that fails.

#include "export/export_run.h"

#include <exception>
#include <new>
#include <vector>

#include "dump/create_table.h"
#include "dump/insert_data.h"
#include "dump/message_text.h"
#include "export/export_error.h"
#include "export/platform/interruption.h"
#include "export/platform/library_files.h"
#include "export/sql_file_writer.h"
#include "export/sqlite_database.h"
#include "export/table_reader.h"

namespace litedump {
namespace {

constexpr int busy_timeout_ms = 5000;

// Row statements up to this bound (the writer's flush threshold) are built whole in the output
// buffer, which has room for them. A larger one would grow the buffer to its bound, twice its
// text: fresh memory, faulted in page by page and written out cold, on top of the values the
// library holds. It goes in parts of bounded size instead, through the buffer as it is.
constexpr std::size_t whole_statement_limit = sql_file_writer::default_flush_threshold;

// The stock client reads a script line by line and drops a carriage return before a line
// feed, also inside a quoted name, where no escape exists: such a name cannot arrive as it is.
bool has_carriage_return_line_feed(std::string_view name) { return name.find("\r\n") != std::string_view::npos; }

constexpr std::string_view crlf_name_reason =
    "its name holds a carriage return followed by a line feed, which the server's client would load as a line "
    "feed alone";

// Replacing the script must never destroy the database: a link named like the script may lead
// to the database or to one of the library's files beside it, wherever that is. The file is
// compared as it is open, before anything of it is emptied.
void refuse_library_file(const native_file& file, const std::string& output_path, const sqlite_connection& conn_sqlite) {
    const file_identity script = file.identity();
    const auto refuse = [&](const std::string& path) {
        throw export_error("cannot write " + output_path + ": it is the same file as " + path + "; nothing was changed");
    };
    // The files the library holds open, whatever names now lead to them; then by name the ones
    // it may open later (a journal, a log that is not there yet).
    for (const open_library_file& held : files_the_library_holds()) {
        if (held.identity == script) refuse(held.name);
    }
    for (const std::string& path : conn_sqlite.library_files()) {
        if (identity_of(path) == script) refuse(path);
    }
}

// A request to stop (Ctrl+C, SIGTERM, ...) is a failure like any other, seen between rows and
// between tables: the script is then cut back to its last whole table.
void stop_if_interrupted(const sqlite_connection& conn_sqlite, std::string_view table_name, std::string_view where) {
    if (interrupted()) [[unlikely]] {
        throw export_error(table_context(conn_sqlite, table_name, "interrupted by " + interruption_name() + std::string(where)));
    }
}

void export_rows(const sqlite_connection& conn_sqlite, const std::string& table_name, table_row_reader& cur_sqlite,
                 sql_file_writer& output) {
    const std::string statement_prefix = insert_statement_prefix(table_name);
    for (;;) {
        // Each row statement is built straight into the output buffer as its values are read;
        // a huge one in parts.
        switch (cur_sqlite.write_statements(statement_prefix, output, whole_statement_limit)) {
            case table_row_reader::rows_end::last_row:
                return;
            case table_row_reader::rows_end::stop_requested:
                stop_if_interrupted(conn_sqlite, table_name, " at row " + std::to_string(cur_sqlite.row_number()));
                break;
            case table_row_reader::rows_end::row_too_large:
                put_insert_data_in_parts(statement_prefix, cur_sqlite.values(), insert_data_piece_size,
                                         [&](std::size_t part_bound, auto&& put) { output.append_part(part_bound, put); });
                output.end_statement_in_parts();
                if (!cur_sqlite.step()) return;
                break;
        }
    }
}

void export_table(const sqlite_connection& conn_sqlite, text_encoding encoding, const std::string& table_name,
                  sql_file_writer& output) {
    stop_if_interrupted(conn_sqlite, table_name, " before its first row");
    table_row_reader cur_sqlite(conn_sqlite, encoding, table_name);
    try {
        // The column list comes with the row statement, so that rows can be written as they are
        // read, and is known once its first step has run it on the schema as it is now.
        const bool has_rows = cur_sqlite.step();
        const std::vector<column_info>& table_columns = cur_sqlite.columns();
        for (const column_info& column : table_columns) {
            if (has_carriage_return_line_feed(column.column_name)) {
                throw export_error(table_context(conn_sqlite, table_name,
                                                 "column " + quote_for_message(column.column_name) + ": " +
                                                     std::string(crlf_name_reason)));
            }
        }
        output.write_statement(build_create_table_sql(table_name, table_columns));
        if (has_rows) export_rows(conn_sqlite, table_name, cur_sqlite, output);
    } catch (const std::bad_alloc&) {
        throw export_error(table_context(conn_sqlite, table_name,
                                         "row " + std::to_string(cur_sqlite.row_number()) + ": out of memory"));
    }
}

}  // namespace

void export_database(const std::string& database_path, const std::string& output_path, line_end ending,
                     native_file_calls& file_calls) {
    check_database_file(database_path);
    sqlite_connection conn_sqlite(database_path, busy_timeout_ms);
    const text_encoding encoding = read_text_encoding(conn_sqlite);
    const std::vector<std::string> table_names = read_table_names(conn_sqlite, encoding);
    for (const std::string& table_name : table_names) {
        if (has_carriage_return_line_feed(table_name)) {
            throw export_error(table_context(conn_sqlite, table_name, std::string(crlf_name_reason)));
        }
    }
    if (interrupted()) {
        throw export_error(conn_sqlite.path() + ": interrupted by " + interruption_name() + " before " + output_path +
                           " was touched");
    }

    native_file file(output_path, file_calls);
    try {
        refuse_library_file(file, output_path, conn_sqlite);
    } catch (...) {
        // A file this run created (a journal that was not there, or a new script), still empty
        // and not taken by the library since, goes again.
        file.remove_if_created();
        throw;
    }
    // The writer's buffer before the file is emptied: without memory for it, the old script stays.
    sql_file_writer output(file, ending);
    file.empty();
    try {
        for (const std::string& table_name : table_names) {
            export_table(conn_sqlite, encoding, table_name, output);
            output.end_table();
        }
        output.close();
    } catch (const std::exception& failure) {
        try {
            output.cut_back_and_close(interrupted());
        } catch (const std::exception& cut_failure) {
            throw export_error(std::string(failure.what()) + " (then " + cut_failure.what() + ")");
        }
        throw;
    }
    conn_sqlite.close();
    // The script is complete: a request from here on ends the program by its signal at once,
    // and one that came during the last writes and closes is honoured like any other.
    stop_watching_for_interruption();
    if (interrupted()) {
        throw export_error(database_path + ": interrupted by " + interruption_name() + " after " + output_path +
                           " was complete");
    }
}

void run_export() { export_database("111.db", "output.sql", platform_line_end()); }

}  // namespace litedump
