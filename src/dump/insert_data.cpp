// The row statement's prefix, which the export builds once a table, and the statement built
// from a whole row held as values, which the tests compare the row loop's output with; the
// per-row path itself is inline in insert_data.h.

#include "dump/insert_data.h"

#include <cstring>

#include "dump/identifier.h"
#include "dump/value_literal.h"

namespace litedump {

std::string insert_statement_prefix(std::string_view table_name) {
    std::string prefix = "INSERT INTO ";
    append_identifier(prefix, table_name);
    prefix.append(" VALUES (");
    return prefix;
}

std::size_t insert_data_bound(std::string_view statement_prefix, const row& values) {
    std::size_t value_bytes = 0;
    for (const cell_value& value : values) value_bytes += value.bytes.size();
    return insert_data_bound(statement_prefix, values.size(), value_bytes);
}

char* put_insert_data_sql(char* q, std::string_view statement_prefix, const row& values) {
    q = put_statement_start(q, statement_prefix);
    bool first = true;
    for (const cell_value& value : values) {
        if (!first) q = put_value_separator(q);
        first = false;
        q = put_value_literal_inline(q, value);
    }
    return put_statement_end(q);
}

void append_insert_data_sql(std::string& out, std::string_view statement_prefix, const row& values) {
    const std::size_t start = out.size();
    out.resize(start + insert_data_bound(statement_prefix, values));
    char* const end = put_insert_data_sql(out.data() + start, statement_prefix, values);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string build_insert_data_sql(std::string_view table_name, const row& values) {
    std::string sql;
    append_insert_data_sql(sql, insert_statement_prefix(table_name), values);
    return sql;
}

}  // namespace litedump
