#include "dump/create_table.h"

#include <gtest/gtest.h>

namespace litedump {
namespace {

struct type_case {
    const char* name;
    const char* column;
    const char* declared;
    const char* expected;
};

TEST(TranslateColumnType, FirstRuleThatHoldsWins) {
    const type_case cases[] = {
        {"id integer gets the key clause", "id", "INTEGER", "BIGINT AUTO_INCREMENT PRIMARY KEY"},
        {"id lower-case integer", "id", "integer", "BIGINT AUTO_INCREMENT PRIMARY KEY"},
        {"id with more words", "id", "UNSIGNED INTEGER NOT NULL", "BIGINT AUTO_INCREMENT PRIMARY KEY"},
        {"ID upper case is not id", "ID", "INTEGER", "BIGINT"},
        {"Id mixed case is not id", "Id", "INTEGER", "BIGINT"},
        {"id declared INT", "id", "INT", "VARCHAR(255)"},
        {"id declared TEXT", "id", "TEXT", "TEXT"},
        {"key column under another name", "pk", "INTEGER", "BIGINT"},
        {"integer", "n", "INTEGER", "BIGINT"},
        {"Integer", "n", "Integer", "BIGINT"},
        {"unsigned integer", "n", "UNSIGNED INTEGER", "BIGINT"},
        {"text", "n", "TEXT", "TEXT"},
        {"longtext", "n", "LONGTEXT", "TEXT"},
        {"mediumtext", "n", "mediumtext", "TEXT"},
        {"real", "n", "REAL", "FLOAT"},
        {"blob", "n", "BLOB", "BLOB"},
        {"integer beats text", "n", "TEXT INTEGER", "BIGINT"},
        {"real beats blob", "n", "BLOB REAL", "FLOAT"},
        {"text beats real", "n", "REALTEXT", "TEXT"},
        {"empty", "n", "", "VARCHAR(255)"},
        {"INT", "n", "INT", "VARCHAR(255)"},
        {"BIGINT", "n", "BIGINT", "VARCHAR(255)"},
        {"SMALLINT", "n", "SMALLINT", "VARCHAR(255)"},
        {"TINYINT", "n", "TINYINT", "VARCHAR(255)"},
        {"INT8", "n", "INT8", "VARCHAR(255)"},
        {"UNSIGNED BIG INT", "n", "UNSIGNED BIG INT", "VARCHAR(255)"},
        {"NUMERIC", "n", "NUMERIC", "VARCHAR(255)"},
        {"DECIMAL(10,2)", "n", "DECIMAL(10,2)", "VARCHAR(255)"},
        {"DOUBLE", "n", "DOUBLE", "VARCHAR(255)"},
        {"DOUBLE PRECISION", "n", "DOUBLE PRECISION", "VARCHAR(255)"},
        {"FLOAT", "n", "FLOAT", "VARCHAR(255)"},
        {"BOOLEAN", "n", "BOOLEAN", "VARCHAR(255)"},
        {"DATE", "n", "DATE", "VARCHAR(255)"},
        {"DATETIME", "n", "DATETIME", "VARCHAR(255)"},
        {"VARCHAR(20)", "n", "VARCHAR(20)", "VARCHAR(255)"},
        {"NVARCHAR(20)", "n", "NVARCHAR(20)", "VARCHAR(255)"},
        {"CHAR(3)", "n", "CHAR(3)", "VARCHAR(255)"},
        {"CLOB", "n", "CLOB", "VARCHAR(255)"},
        {"dotless i completes INTEGER", "n", "\xC4\xB1nteger", "BIGINT"},
        {"dotless i on id", "id", "\xC4\xB1nteger", "BIGINT AUTO_INCREMENT PRIMARY KEY"},
        {"fi ligature completes INTEGER", "n", "\xEF\xAC\x81nteger", "BIGINT"},
        {"ffi ligature, three letters", "n", "\xEF\xAC\x83nteger", "BIGINT"},
        {"sharp s becomes SS, no word", "n", "te\xC3\x9F", "VARCHAR(255)"},
    };
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate_column_type(c.column, c.declared), c.expected);
    }
}

TEST(BuildCreateTableSql, JoinsColumnClauses) {
    EXPECT_EQ(build_create_table_sql("t", {{"id", "INTEGER"}, {"note", "TEXT"}, {"score", "REAL"}}),
              "CREATE TABLE t (id BIGINT AUTO_INCREMENT PRIMARY KEY, note TEXT, score FLOAT);");
    EXPECT_EQ(build_create_table_sql("one", {{"x", ""}}), "CREATE TABLE one (x VARCHAR(255));");
}

TEST(BuildCreateTableSql, QuotesNamesTheServerWouldMisread) {
    EXPECT_EQ(build_create_table_sql("order", {{"my col", "TEXT"}, {"select", "BLOB"}}),
              "CREATE TABLE `order` (`my col` TEXT, `select` BLOB);");
    EXPECT_EQ(build_create_table_sql("t (x INT); DROP DATABASE shop; --", {{"a`b", "INTEGER"}}),
              "CREATE TABLE `t (x INT); DROP DATABASE shop; --` (`a``b` BIGINT);");
}

}  // namespace
}  // namespace litedump
