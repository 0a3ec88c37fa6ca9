#include "dump/insert_data.h"

#include "dump/identifier.h"
#include "dump/value_literal.h"

namespace litedump {

std::string insert_statement_prefix(std::string_view table_name) {
    std::string prefix = "INSERT INTO ";
    append_identifier(prefix, table_name);
    prefix.append(" VALUES (");
    return prefix;
}

void append_insert_data_sql(std::string& out, std::string_view statement_prefix, const row& values) {
    out.append(statement_prefix);
    bool first = true;
    for (const cell_value& value : values) {
        if (!first) out.append(", ");
        first = false;
        append_value_literal(out, value);
    }
    out.append(");");
}

std::string build_insert_data_sql(std::string_view table_name, const row& values) {
    std::string sql;
    append_insert_data_sql(sql, insert_statement_prefix(table_name), values);
    return sql;
}

}  // namespace litedump
