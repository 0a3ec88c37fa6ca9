#pragma once

#include <string>
#include <string_view>

#include "dump/cell_value.h"

namespace litedump {

// "INSERT INTO name VALUES (": the part of every row statement that depends only on the
// table, built once per table so the per-row path does not quote the name again.
std::string insert_statement_prefix(std::string_view table_name);

// For building a row statement straight into an output buffer: insert_data_bound() bytes at
// `q` are room enough for put_insert_data_sql, which writes "<prefix>1, 'a', NULL);" there and
// returns its end.
std::size_t insert_data_bound(std::string_view statement_prefix, const row& values);
char* put_insert_data_sql(char* q, std::string_view statement_prefix, const row& values);

// Appends one row statement, "<prefix>1, 'a', NULL);", to `out`.
void append_insert_data_sql(std::string& out, std::string_view statement_prefix, const row& values);

// "INSERT INTO name VALUES (literal, ...);" for one row; values match columns by position.
// Example: t, (1, O'Brien, null) -> INSERT INTO t VALUES (1, 'O''Brien', NULL);
std::string build_insert_data_sql(std::string_view table_name, const row& values);

}  // namespace litedump
