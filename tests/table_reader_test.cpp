// The table reader against real database files: what it reads is what the rows hold, also when
// another connection changes the table between preparing the read and running it.

#include "export/table_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dump/insert_data.h"
#include "export/export_error.h"
#include "export/output_file.h"
#include "export/sql_file_writer.h"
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

// The library mends a UTF-16 definition on its way to the column names, so a UTF-16 table's
// definition is read as stored, once per table; a UTF-8 database's reads cost no such query.
TEST(TableRowReader, ReadsATablesDefinitionAsStoredInAUtf16DatabaseOnly) {
    struct encoding_case {
        const char* pragma;
        text_encoding encoding;
        int definition_reads;
    } const cases[] = {
        {"UTF-8", text_encoding::utf8, 0},
        {"UTF-16le", text_encoding::utf16le, 1},
        {"UTF-16be", text_encoding::utf16be, 1},
    };
    for (const encoding_case& c : cases) {
        SCOPED_TRACE(c.pragma);
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        run_sql(path, std::string("PRAGMA encoding = '") + c.pragma + "'; CREATE TABLE b (k INTEGER, \"v\xC3\xA9\" TEXT);"
                      "INSERT INTO b VALUES (1, 'one'), (2, 'two');");
        sqlite_connection connection(path, 5000);
        int definition_reads = 0;
        sqlite3_trace_v2(
            connection.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* reads, void* statement, void*) {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (sql != nullptr && std::string_view(sql).find("sqlite_master") != std::string_view::npos) {
                    ++*static_cast<int*>(reads);
                }
                return 0;
            },
            &definition_reads);
        table_row_reader reader(connection, c.encoding, "b");
        std::vector<std::vector<std::string>> rows;
        while (reader.read_next()) rows.push_back(described(reader.values()));
        EXPECT_EQ(names_of(reader.columns()), (std::vector<std::string>{"k", "v\xC3\xA9"}));
        EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"i:1", "t:one"}, {"i:2", "t:two"}}));
        EXPECT_EQ(definition_reads, c.definition_reads);
    }
}

// "c0, c1, ...": the names of a table of `count` columns, or with `suffix` their definitions.
std::string column_list(int count, const char* suffix = "") {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ", c" : "c") + std::to_string(i) + suffix;
    return list;
}

// "(0, 1, ...)": a row of `count` integers, the value of each column its place.
std::string integer_row(int count, int from = 0) {
    std::string row = "(";
    for (int i = 0; i < count; ++i) row += (i ? ", " : "") + std::to_string(from + i);
    return row + ")";
}

std::vector<std::string> integer_values(int count, int from = 0) {
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) values.push_back("i:" + std::to_string(from + i));
    return values;
}

TEST(TableRowReader, ReadsWideTablesWithTheTypeOfTheLastColumnFirstUpToTheLibrarysLimit) {
    // From 16 columns the query asks first for the last column's type, which makes the library
    // take each row's record header whole without loading the last value a second time. The
    // query has one field more than the table has columns, so the widest table the library
    // allows is read with the plain query.
    struct width_case {
        int columns;
        bool last_column_first;
    } const cases[] = {{1, false}, {15, false}, {16, true}, {17, true}, {500, true}, {1999, true}, {2000, false}};
    for (const width_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        run_sql(path, "CREATE TABLE t (" + column_list(c.columns) + "); INSERT INTO t VALUES " +
                          integer_row(c.columns) + ", " + integer_row(c.columns, 7) + ";");
        sqlite_connection connection(path, 5000);
        table_row_reader reader(connection, text_encoding::utf8, "t");
        std::vector<std::vector<std::string>> rows;
        while (reader.read_next()) rows.push_back(described(reader.values()));
        const std::string last = "c" + std::to_string(c.columns - 1);
        EXPECT_EQ(reader.query(), c.last_column_first ? "SELECT typeof(\"t\".\"" + last + "\"), * FROM \"t\";"
                                                       : std::string("SELECT * FROM \"t\";"));
        ASSERT_EQ(reader.columns().size(), static_cast<std::size_t>(c.columns));
        EXPECT_EQ(reader.columns().front().column_name, "c0");
        EXPECT_EQ(reader.columns().back().column_name, last);
        EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{integer_values(c.columns), integer_values(c.columns, 7)}));
    }
}

TEST(TableRowReader, ReadsAWideTableWhoseNamesNeedQuoting) {
    // The wide query names the table twice and the last column once, each quoted.
    temp_dir dir;
    const std::string path = (dir / "111.db").string();
    run_sql(path, "CREATE TABLE \"a \"\"b\"\".c\" (" + column_list(15) + ", \"l\"\"a.st\"); INSERT INTO \"a \"\"b\"\".c\" VALUES " +
                      integer_row(16) + ";");
    sqlite_connection connection(path, 5000);
    table_row_reader reader(connection, text_encoding::utf8, "a \"b\".c");
    ASSERT_TRUE(reader.read_next());
    EXPECT_EQ(reader.query(), "SELECT typeof(\"a \"\"b\"\".c\".\"l\"\"a.st\"), * FROM \"a \"\"b\"\".c\";");
    EXPECT_EQ(described(reader.values()), integer_values(16));
    EXPECT_EQ(reader.columns().back().column_name, "l\"a.st");
    EXPECT_FALSE(reader.read_next());
}

TEST(TableRowReader, ReadsAWideTableWithThePlainQueryWhenTheWideOneCannotBePrepared) {
    // The library refuses the longer query (here by a limit on the length of a statement that
    // the plain query of this table just meets): the table is read all the same.
    temp_dir dir;
    const std::string path = (dir / "111.db").string();
    run_sql(path, "CREATE TABLE t (" + column_list(16) + "); INSERT INTO t VALUES " + integer_row(16) + ";");
    sqlite_connection connection(path, 5000);
    ASSERT_EQ(read_table_names(connection, text_encoding::utf8), std::vector<std::string>{"t"});  // the schema read
    const std::string plain = "SELECT * FROM \"t\";";
    sqlite3_limit(connection.handle(), SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(plain.size()));
    table_row_reader reader(connection, text_encoding::utf8, "t");
    ASSERT_TRUE(reader.read_next());
    EXPECT_EQ(reader.query(), plain);
    EXPECT_EQ(described(reader.values()), integer_values(16));
    EXPECT_EQ(reader.columns().size(), 16U);
    EXPECT_FALSE(reader.read_next());
}

TEST(TableRowReader, ColumnsOfAWideTableDescribeTheRowsAfterAnotherConnectionChangesTheTable) {
    // The same changes as for a narrow table, and the last column renamed or dropped, which
    // the wide query names: it fails at its first step, and the plain query reads the table.
    const std::vector<std::string> first_15 = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 15; ++i) names.push_back("c" + std::to_string(i));
        return names;
    }();
    const auto with = [&](std::vector<std::string> names, std::vector<std::string> more) {
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };
    const std::string wide_query = "SELECT typeof(\"b\".\"c15\"), * FROM \"b\";";
    const std::string plain_query = "SELECT * FROM \"b\";";
    struct schema_change_case {
        const char* name;
        std::string change;  // run by another connection after the read is prepared
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        std::string query;  // the query the rows were read with
    } const cases[] = {
        {"the last column dropped", "ALTER TABLE b DROP COLUMN c15;", first_15,
         {integer_values(15), integer_values(15, 100)}, plain_query},
        {"the last column renamed", "ALTER TABLE b RENAME COLUMN c15 TO renamed;", with(first_15, {"renamed"}),
         {integer_values(16), integer_values(16, 100)}, plain_query},
        {"a column added", "ALTER TABLE b ADD COLUMN extra;", with(first_15, {"c15", "extra"}),
         {with(integer_values(16), {"null"}), with(integer_values(16, 100), {"null"})}, wide_query},
        {"a column in the middle dropped", "ALTER TABLE b DROP COLUMN c3;",
         [&] {
             std::vector<std::string> names = with(first_15, {"c15"});
             names.erase(names.begin() + 3);
             return names;
         }(),
         [] {
             std::vector<std::vector<std::string>> rows = {integer_values(16), integer_values(16, 100)};
             for (std::vector<std::string>& row : rows) row.erase(row.begin() + 3);
             return rows;
         }(),
         wide_query},
        {"dropped and made again with 3 columns",
         "DROP TABLE b; CREATE TABLE b (x, y, c15); INSERT INTO b VALUES (1, 2, 3);", {"x", "y", "c15"},
         {integer_values(3, 1)}, wide_query},
        {"dropped and made again without the last column", "DROP TABLE b; CREATE TABLE b (x); INSERT INTO b VALUES (9);",
         {"x"}, {{"i:9"}}, plain_query},
        {"emptied and the last column renamed", "DELETE FROM b; ALTER TABLE b RENAME COLUMN c15 TO kept;",
         with(first_15, {"kept"}), {}, plain_query},
    };
    for (const schema_change_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        run_sql(path, "CREATE TABLE b (" + column_list(16) + "); INSERT INTO b VALUES " + integer_row(16) + ", " +
                          integer_row(16, 100) + ";");
        sqlite_connection connection(path, 5000);
        table_row_reader reader(connection, text_encoding::utf8, "b");
        EXPECT_EQ(reader.query(), wide_query);
        run_sql(path, c.change);
        std::vector<std::vector<std::string>> rows;
        while (reader.read_next()) rows.push_back(described(reader.values()));
        EXPECT_EQ(names_of(reader.columns()), c.columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(reader.query(), c.query);
    }
}

TEST(TableRowReader, ATableDroppedAfterTheReadIsPreparedFailsWithItsName) {
    // A wide table's query fails at its first step, and so does the plain one read instead:
    // the plain one's failure is reported.
    for (const int columns : {1, 16}) {
        SCOPED_TRACE(columns);
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        run_sql(path, "CREATE TABLE b (" + column_list(columns) + "); INSERT INTO b VALUES " + integer_row(columns) + ";");
        sqlite_connection connection(path, 5000);
        table_row_reader reader(connection, text_encoding::utf8, "b");
        run_sql(path, "DROP TABLE b;");
        try {
            reader.read_next();
            ADD_FAILURE() << "read a dropped table";
        } catch (const export_error& failure) {
            EXPECT_NE(std::string(failure.what()).find("table \"b\": cannot read its rows: row 1: no such table: b"),
                      std::string::npos)
                << failure.what();
        }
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

// A file in memory.
class memory_file final : public output_file {
public:
    void write(const char* data, std::size_t size, std::size_t& written) override {
        content.append(data, size);
        written = size;
    }
    void truncate(std::uint64_t size) override { content.resize(static_cast<std::size_t>(size)); }
    void sync_to_disk() override {}
    void close() override {}

    std::string content;
};

// The row loop writes each statement as it reads the values; what it writes must be what the
// row builder makes of the same row read whole. Random rows of every storage class (texts with
// every byte that is escaped, reals of every size, empty texts and bytes), in each encoding,
// in a narrow table and in one read with its last column first.
TEST(TableRowReader, WritesEachRowAsTheRowBuilderMakesIt) {
    const std::string value_sql =
        "CASE abs(random()) % 7 WHEN 0 THEN random() WHEN 1 THEN random() * pow(10, abs(random()) % 40 - 30)"
        " WHEN 2 THEN 'it''s \\ ' || char(13, 0, 26, 10, 233, 26085) || hex(randomblob(abs(random()) % 40))"
        " WHEN 3 THEN randomblob(abs(random()) % 70) WHEN 4 THEN NULL WHEN 5 THEN '' ELSE zeroblob(0) END";
    for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
        for (const int columns : {3, 17}) {
            SCOPED_TRACE(std::string(encoding) + ", " + std::to_string(columns) + " columns");
            std::string create = "CREATE TABLE r (c0", values = value_sql;
            for (int i = 1; i < columns; ++i) {
                create += ", c" + std::to_string(i);
                values += ", " + value_sql;
            }
            temp_dir dir;
            const std::string path = (dir / "111.db").string();
            run_sql(path, "PRAGMA encoding = '" + std::string(encoding) + "';" + create +
                              ");"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                              " INSERT INTO r SELECT " + values + " FROM n;");
            sqlite_connection connection(path, 5000);
            const text_encoding read_as = read_text_encoding(connection);
            const std::string prefix = insert_statement_prefix("r");

            memory_file file;
            sql_file_writer writer(file, line_end::lf);
            table_row_reader loop(connection, read_as, "r");
            ASSERT_TRUE(loop.step());
            EXPECT_EQ(loop.write_statements(prefix, writer, std::size_t{1} << 20), table_row_reader::rows_end::last_row);
            writer.close();

            std::string built;
            int rows = 0;
            table_row_reader reader(connection, read_as, "r");
            for (; reader.read_next(); ++rows) built += build_insert_data_sql("r", reader.values()) + "\n";
            ASSERT_EQ(rows, 500);
            EXPECT_EQ(file.content, built);
        }
    }
}

// A UTF-16 database's texts, converted in the row loop into room kept from row to row: short and
// long ones in turn, in both byte orders, come out as the row builder writes them; and a text too
// large for the statement is handed on whole for the statement in parts.
TEST(TableRowReader, WritesUtf16TextsShortAndLongInTurnAsTheRowBuilderDoes) {
    for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
        SCOPED_TRACE(encoding);
        temp_dir dir;
        const std::string path = (dir / "111.db").string();
        // First a text of three bytes of UTF-8 a unit, the most there is; then groups of four
        // characters of 10 bytes together: 2, 3, 4 and 1.
        run_sql(path, "PRAGMA encoding = '" + std::string(encoding) + "'; CREATE TABLE t (n, s);"
                      "INSERT INTO t VALUES (-1, replace(hex(zeroblob(6000)), '00', '\xE6\x97\xA5'));"
                      "INSERT INTO t SELECT value, replace(hex(zeroblob(value)), '00', '\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80" "a')"
                      " FROM json_each('[0, 1, 2000, 2, 9000, 5, 409, 410, 3]');");
        sqlite_connection connection(path, 5000);
        const std::string prefix = insert_statement_prefix("t");
        std::string built;
        std::vector<std::string> texts;
        table_row_reader reader(connection, read_text_encoding(connection), "t");
        while (reader.read_next()) {
            built += build_insert_data_sql("t", reader.values()) + "\n";
            texts.emplace_back(reader.values()[1].bytes);
        }
        ASSERT_EQ(texts.size(), 10U);
        ASSERT_EQ(texts[0].size(), 18000U);
        ASSERT_EQ(texts[5].size(), 90000U);

        memory_file file;
        sql_file_writer writer(file, line_end::lf);
        table_row_reader loop(connection, read_text_encoding(connection), "t");
        ASSERT_TRUE(loop.step());
        EXPECT_EQ(loop.write_statements(prefix, writer, std::size_t{1} << 20), table_row_reader::rows_end::last_row);
        writer.close();
        EXPECT_EQ(file.content, built);

        memory_file parts;
        sql_file_writer parts_writer(parts, line_end::lf);
        table_row_reader stopped(connection, read_text_encoding(connection), "t");
        ASSERT_TRUE(stopped.step());
        ASSERT_EQ(stopped.write_statements(prefix, parts_writer, 100000), table_row_reader::rows_end::row_too_large);
        EXPECT_EQ(stopped.row_number(), 6U);
        EXPECT_EQ(stopped.values()[1].bytes, texts[5]);
    }
}

// Each row's room is its own: a table of rows that are small alone but large together goes
// row by row to the end, and the loop stops only before the one row too large for the limit,
// with that row's values read for its statement in parts.
TEST(TableRowReader, JudgesEachRowTooLargeByItsOwnValuesAlone) {
    temp_dir dir;
    const std::string path = (dir / "111.db").string();
    run_sql(path,
            "CREATE TABLE t (n, s);"
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 40)"
            " INSERT INTO t SELECT i, CASE i WHEN 31 THEN zeroblob(5000) ELSE printf('%.1000c', 'x') END FROM k;");
    sqlite_connection connection(path, 5000);
    const std::string prefix = insert_statement_prefix("t");
    memory_file file;
    sql_file_writer writer(file, line_end::lf);
    table_row_reader loop(connection, read_text_encoding(connection), "t");
    ASSERT_TRUE(loop.step());
    // A row of a 1000-byte text needs a little over 2000 bytes; the 5000-byte value, over 10000.
    ASSERT_EQ(loop.write_statements(prefix, writer, 8000), table_row_reader::rows_end::row_too_large);
    EXPECT_EQ(loop.row_number(), 31U);
    ASSERT_EQ(loop.values().size(), 2U);
    EXPECT_EQ(loop.values()[0].integer, 31);
    EXPECT_EQ(loop.values()[1].bytes.size(), 5000U);
    EXPECT_EQ(loop.value_bytes(), 5000U);
    writer.close();
    EXPECT_EQ(std::count(file.content.begin(), file.content.end(), '\n'), 30);
}

}  // namespace
}  // namespace litedump
