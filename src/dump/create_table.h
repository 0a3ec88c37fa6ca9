#pragma once

// The table definition statement: a table's name and columns, each with the server type its
// declared type translates to. Pure text building, no state.

#include <string>
#include <string_view>
#include <vector>

#include "dump/cell_value.h"

namespace litedump {

// The server type written for a column, from its upper-cased declared type, first rule that holds:
//   name is exactly "id" and type contains INTEGER -> BIGINT AUTO_INCREMENT PRIMARY KEY
//   contains INTEGER -> BIGINT, TEXT -> TEXT, REAL -> FLOAT, BLOB -> BLOB
//   anything else, an empty type included         -> VARCHAR(255)
// "Contains" means anywhere: MEDIUMTEXT -> TEXT; INT and BIGINT hold no INTEGER -> VARCHAR(255).
std::string_view translate_column_type(std::string_view column_name, std::string_view declared_type);

// "CREATE TABLE name (col TYPE, ...);" with names quoted only where the server needs it.
// Example: t with id INTEGER, note TEXT -> CREATE TABLE t (id BIGINT AUTO_INCREMENT PRIMARY KEY, note TEXT);
std::string build_create_table_sql(std::string_view table_name, const std::vector<column_info>& table_columns);

}  // namespace litedump
