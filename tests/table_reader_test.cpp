// The table reader against real database files: what it reads is what the rows hold, also when
// another connection changes the table between preparing the read and running it.

#include "export/table_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_error.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::run_sql;
using testing_support::temp_dir;

std::vector<std::string> names_of(const std::vector<column_info>& columns) {
    std::vector<std::string> names;
    for (const column_info& column : columns) names.push_back(column.column_name);
    return names;
}

// A row's values as text, one string per value: "i:1", "t:K1", "b:<size>", "null".
std::vector<std::string> described(const row& values) {
    std::vector<std::string> out;
    for (const cell_value& value : values) {
        switch (value.kind) {
            case value_kind::integer:
                out.push_back("i:" + std::to_string(value.integer));
                break;
            case value_kind::text:
                out.push_back("t:" + std::string(value.bytes));
                break;
            case value_kind::bytes:
                out.push_back("b:" + std::to_string(value.bytes.size()));
                break;
            case value_kind::real:
                out.push_back("r:" + std::to_string(value.real));
                break;
            case value_kind::null:
                out.push_back("null");
                break;
        }
    }
    return out;
}

TEST(TableRowReader, ColumnsDescribeTheRowsAfterAnotherConnectionChangesTheTable) {
    struct schema_change_case {
        const char* name;
        const char* change;  // run by another connection after the read is prepared
        std::vector<std::string> columns;
        std::vector<std::string> types;
        std::vector<std::vector<std::string>> rows;
    } const cases[] = {
        {"a column dropped", "ALTER TABLE b DROP COLUMN dropme;", {"k", "keep"}, {"INTEGER", "TEXT"},
         {{"i:1", "t:K1"}, {"i:2", "t:K2"}}},
        {"a column added", "ALTER TABLE b ADD COLUMN extra REAL;", {"k", "dropme", "keep", "extra"},
         {"INTEGER", "TEXT", "TEXT", "REAL"}, {{"i:1", "t:D1", "t:K1", "null"}, {"i:2", "t:D2", "t:K2", "null"}}},
        {"dropped and made again with its columns in another order",
         "DROP TABLE b; CREATE TABLE b (keep TEXT, k INTEGER); INSERT INTO b VALUES ('K9', 9);", {"keep", "k"},
         {"TEXT", "INTEGER"}, {{"t:K9", "i:9"}}},
        {"emptied and its columns renamed", "DELETE FROM b; ALTER TABLE b RENAME COLUMN keep TO kept;",
         {"k", "dropme", "kept"}, {"INTEGER", "TEXT", "TEXT"}, {}},
    };
    for (const schema_change_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        run_sql(path, "CREATE TABLE b (k INTEGER, dropme TEXT, keep TEXT); INSERT INTO b VALUES (1, 'D1', 'K1'), (2, 'D2', 'K2');");
        sqlite_connection connection(path, 5000);
        table_row_reader reader(connection, text_encoding::utf8, "b");
        run_sql(path, c.change);
        std::vector<std::vector<std::string>> rows;
        while (reader.read_next()) rows.push_back(described(reader.values()));
        EXPECT_EQ(names_of(reader.columns()), c.columns);
        std::vector<std::string> types;
        for (const column_info& column : reader.columns()) types.push_back(column.column_type);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(TableRowReader, ATableDroppedAfterTheReadIsPreparedFailsWithItsName) {
    temp_dir dir;
    const std::string path = (dir / "111.db").string();
    run_sql(path, "CREATE TABLE b (k INTEGER); INSERT INTO b VALUES (1);");
    sqlite_connection connection(path, 5000);
    table_row_reader reader(connection, text_encoding::utf8, "b");
    run_sql(path, "DROP TABLE b;");
    try {
        reader.read_next();
        FAIL() << "read a dropped table";
    } catch (const export_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("table \"b\": cannot read its rows: row 1: no such table: b"),
                  std::string::npos)
            << failure.what();
    }
}

TEST(TableRowReader, CountsTheBytesOfEveryTextAndBytesValueOfTheRow) {
    // Texts and blobs of different sizes side by side, in both orders: the count is what the
    // room for the row's statement is made from, so each kind must add its own size.
    temp_dir dir;
    const std::string path = (dir / "111.db").string();
    run_sql(path,
            "CREATE TABLE m (a, b, c, d);"
            "INSERT INTO m VALUES (zeroblob(100000), printf('%.99999c', 'x'), 7, NULL);"
            "INSERT INTO m VALUES (printf('%.99999c', 'y'), zeroblob(100000), 'abc', X'0102');"
            "INSERT INTO m VALUES ('', X'', 1.5, 'z');");
    const std::size_t expected[] = {199999, 200004, 1};
    sqlite_connection connection(path, 5000);
    table_row_reader reader(connection, text_encoding::utf8, "m");
    for (const std::size_t bytes : expected) {
        ASSERT_TRUE(reader.read_next());
        EXPECT_EQ(reader.value_bytes(), bytes) << "row " << reader.row_number();
    }
    EXPECT_FALSE(reader.read_next());
}

}  // namespace
}  // namespace litedump
