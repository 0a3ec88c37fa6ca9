#include "dump/insert_data.h"

#include <gtest/gtest.h>

#include <string>

#include "dump/value_literal.h"

namespace litedump {
namespace {

TEST(BuildInsertDataSql, WritesValuesByPositionEachByItsKind) {
    EXPECT_EQ(build_insert_data_sql("t", {cell_value::of_integer(1), cell_value::of_text("O'Brien"), cell_value::null()}),
              "INSERT INTO t VALUES (1, 'O''Brien', NULL);");
    EXPECT_EQ(build_insert_data_sql("one", {cell_value::of_real(2.5)}), "INSERT INTO one VALUES (2.5);");
}

TEST(BuildInsertDataSql, RoomForTheRowHoldsValuesThatFillTheirOwn) {
    // A byte string's literal takes exactly its literal_bound, so the room reserved for the row
    // must count the prefix, every separator and the closing ");" on top.
    const std::string blob(40, '\xAB');
    row values;
    std::string expected = "INSERT INTO t VALUES (";
    for (const std::size_t size : {40, 0, 1, 40, 17, 40, 3, 40}) {
        values.push_back(cell_value::of_bytes(std::string_view(blob).substr(0, size)));
        expected += (values.size() == 1 ? "" : ", ") + format_value_literal(values.back());
    }
    expected += ");";
    EXPECT_EQ(build_insert_data_sql("t", values), expected);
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
