// The table definition statement: each declared type translated to a server type by the words
// it contains, and the CREATE TABLE built from the columns the row reader found. The export
// writes it before a table's first row.

#include "dump/create_table.h"

#include "dump/identifier.h"
#include "dump/upper_case.h"

namespace litedump {

std::string_view translate_column_type(std::string_view column_name, std::string_view declared_type) {
    const std::string type = to_upper_full(declared_type);
    const auto contains = [&](std::string_view word) { return type.find(word) != std::string::npos; };
    if (contains("INTEGER")) {
        return column_name == "id" ? "BIGINT AUTO_INCREMENT PRIMARY KEY" : "BIGINT";
    }
    if (contains("TEXT")) return "TEXT";
    if (contains("REAL")) return "FLOAT";
    if (contains("BLOB")) return "BLOB";
    return "VARCHAR(255)";
}

std::string build_create_table_sql(std::string_view table_name, const std::vector<column_info>& table_columns) {
    std::string sql = "CREATE TABLE ";
    append_identifier(sql, table_name);
    sql.append(" (");
    bool first = true;
    for (const column_info& column : table_columns) {
        if (!first) sql.append(", ");
        first = false;
        append_identifier(sql, column.column_name);
        sql.push_back(' ');
        sql.append(translate_column_type(column.column_name, column.column_type));
    }
    sql.append(");");
    return sql;
}

}  // namespace litedump
