#include "dump/insert_data.h"

#include <gtest/gtest.h>

namespace litedump {
namespace {

TEST(BuildInsertDataSql, WritesValuesByPositionEachByItsKind) {
    EXPECT_EQ(build_insert_data_sql("t", {cell_value::of_integer(1), cell_value::of_text("O'Brien"), cell_value::null()}),
              "INSERT INTO t VALUES (1, 'O''Brien', NULL);");
    EXPECT_EQ(build_insert_data_sql("one", {cell_value::of_real(2.5)}), "INSERT INTO one VALUES (2.5);");
    // An untyped column: the kind belongs to the value, not to the column.
    EXPECT_EQ(build_insert_data_sql("u", {cell_value::of_integer(7)}), "INSERT INTO u VALUES (7);");
    EXPECT_EQ(build_insert_data_sql("u", {cell_value::of_text("7x")}), "INSERT INTO u VALUES ('7x');");
}

TEST(BuildInsertDataSql, QuotesTheTableNameWhereNeeded) {
    EXPECT_EQ(build_insert_data_sql("my table", {cell_value::of_bytes("\x01")}), "INSERT INTO `my table` VALUES (X'01');");
    EXPECT_EQ(build_insert_data_sql("values", {cell_value::of_text("")}), "INSERT INTO `values` VALUES (NULL);");
}

TEST(AppendInsertDataSql, AppendsToWhatTheBufferHolds) {
    std::string out = "x";
    const std::string prefix = insert_statement_prefix("t");
    append_insert_data_sql(out, prefix, {cell_value::of_integer(1), cell_value::of_integer(2)});
    EXPECT_EQ(out, "xINSERT INTO t VALUES (1, 2);");
}

}  // namespace
}  // namespace litedump
