#include "export/export_run.h"

#include <exception>
#include <vector>

#include "dump/create_table.h"
#include "dump/insert_data.h"
#include "export/export_error.h"
#include "export/sql_file_writer.h"
#include "export/sqlite_database.h"
#include "export/table_reader.h"

namespace litedump {
namespace {

constexpr int busy_timeout_ms = 5000;

void export_table(const sqlite_connection& conn_sqlite, const std::string& table_name, sql_file_writer& output,
                  row& values) {
    // The column list comes first so that rows can be written as they are read.
    const std::vector<column_info> table_columns = read_table_columns(conn_sqlite, table_name);
    table_row_reader cur_sqlite(conn_sqlite, table_name);
    if (cur_sqlite.column_count() != table_columns.size()) {
        throw export_error(conn_sqlite.path() + ": table " + quote_for_message(table_name) + ": its column list has " +
                           std::to_string(table_columns.size()) + " columns but its rows have " +
                           std::to_string(cur_sqlite.column_count()));
    }
    output.write_statement(build_create_table_sql(table_name, table_columns));
    const std::string statement_prefix = insert_statement_prefix(table_name);
    while (cur_sqlite.read_next(values)) {
        // Each row statement is built straight into the output buffer.
        append_insert_data_sql(output.begin_statement(), statement_prefix, values);
        output.end_statement();
    }
}

}  // namespace

void export_database(const std::string& database_path, const std::string& output_path, line_end ending) {
    sqlite_connection conn_sqlite(database_path, busy_timeout_ms);
    const std::vector<std::string> table_names = read_table_names(conn_sqlite);

    sql_file_writer output(output_path, ending);
    row values;  // reused for every row
    try {
        for (const std::string& table_name : table_names) {
            output.mark();
            export_table(conn_sqlite, table_name, output, values);
        }
        // The last write belongs to the last table: if it fails, that table goes as a whole.
        output.close();
    } catch (const std::exception& failure) {
        try {
            output.cut_back_to_mark_and_close();
        } catch (const std::exception& cut_failure) {
            throw export_error(std::string(failure.what()) + " (then " + cut_failure.what() + ")");
        }
        throw;
    }
    conn_sqlite.close();
}

void run_export() { export_database("111.db", "output.sql", platform_line_end()); }

}  // namespace litedump
