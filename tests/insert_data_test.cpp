#include "dump/insert_data.h"
#include "dump/text_literal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dump/value_literal.h"

namespace litedump {
namespace {

using namespace std::string_literals;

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

TEST(PutInsertDataSql, RoomFromTheRowsShapeHoldsTheWidestValuesOfEveryKind) {
    // The room counted from the number of values and their bytes alone must hold the widest
    // literal of every kind: texts of nothing but escapes, bytes, the longest integer, the
    // longest reals of each form (and those whose layout copies reach furthest), NULL. Each row
    // is one kind repeated, then all kinds together, written into exactly that room followed
    // by guard bytes that must stay untouched.
    const std::string escapes = "'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A"s;
    const std::string blob(70, '\xFF');
    std::vector<row> rows = {
        {cell_value::of_text(escapes), cell_value::of_text(std::string_view(escapes).substr(0, 1)),
         cell_value::of_text(std::string_view(escapes).substr(0, 33))},
        {cell_value::of_bytes(blob), cell_value::of_bytes(""), cell_value::of_bytes(std::string_view(blob).substr(0, 1))},
        {cell_value::of_integer(std::numeric_limits<std::int64_t>::min()), cell_value::of_integer(-1)},
        {cell_value::of_real(-1.2345678901234567e-300), cell_value::of_real(-0.00012345678901234567),
         cell_value::of_real(-1234567890123456.7), cell_value::of_real(-4503599627370497.0),
         cell_value::of_real(-0.0012345678901234), cell_value::of_real(-std::numeric_limits<double>::max()),
         cell_value::of_real(-std::numeric_limits<double>::infinity())},
        {cell_value::null(), cell_value::of_text("")},
    };
    // Each value alone too, so that no other value's room hides a shortfall in its own, and
    // long ones, whose two bytes per byte outgrow any fixed part.
    row all;
    std::vector<row> singles;
    for (const row& values : rows) {
        all.insert(all.end(), values.begin(), values.end());
        for (const cell_value& value : values) singles.push_back({value});
    }
    rows.insert(rows.end(), singles.begin(), singles.end());
    rows.push_back(all);
    const std::string long_escapes(1000, '\'');
    const std::string long_blob(1000, '\x01');
    rows.push_back({cell_value::of_text(long_escapes)});
    rows.push_back({cell_value::of_bytes(long_blob)});
    constexpr std::size_t guard = 128;
    for (const row& values : rows) {
        std::size_t value_bytes = 0;
        for (const cell_value& value : values) value_bytes += value.bytes.size();
        const std::size_t bound = insert_data_bound("INSERT INTO t VALUES (", values.size(), value_bytes);
        EXPECT_EQ(bound, insert_data_bound("INSERT INTO t VALUES (", values));
        std::string room(bound + guard, '#');
        const char* const end = put_insert_data_sql(room.data(), "INSERT INTO t VALUES (", values);
        const std::string expected = build_insert_data_sql("t", values);
        ASSERT_LE(end - room.data(), static_cast<std::ptrdiff_t>(bound)) << expected;
        EXPECT_EQ(room.substr(bound), std::string(guard, '#')) << expected;
        EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), expected);
    }
}

TEST(PutStatementStart, CopiesAPrefixOfEveryLengthAndNothingPastIt) {
    // Copied in overlapping pieces of sixteen, with a form of its own for two pieces: each
    // length around the pieces' edges must come out whole, every byte in its place.
    for (std::size_t size = 0; size <= 100; ++size) {
        std::string prefix;
        for (std::size_t i = 0; i < size; ++i) prefix += static_cast<char>('A' + i % 26 + (i / 26) % 2 * 32);
        std::string room(size + 32, '#');
        const char* const end = put_statement_start(room.data(), prefix);
        EXPECT_EQ(end, room.data() + size) << size;
        EXPECT_EQ(room, prefix + std::string(32, '#')) << size;
    }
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

// The statement as put_insert_data_in_parts writes it, each part into room of exactly its bound
// followed by a guard that must stay untouched. `largest_bound` is the largest part's bound.
std::string joined_parts(std::string_view prefix, const row& values, std::size_t piece_size,
                         std::size_t& largest_bound) {
    constexpr std::size_t guard = 64;
    std::string joined;
    std::vector<char> room;
    largest_bound = 0;
    put_insert_data_in_parts(prefix, values, piece_size, [&](std::size_t bound, auto&& put) {
        largest_bound = std::max(largest_bound, bound);
        room.assign(bound + guard, '#');
        const char* const end = put(room.data());
        EXPECT_LE(static_cast<std::size_t>(end - room.data()), bound) << "a part passed its bound";
        EXPECT_TRUE(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(bound), room.end(),
                                [](char c) { return c == '#'; }))
            << "a part wrote past its bound";
        joined.append(room.data(), static_cast<std::size_t>(end - room.data()));
    });
    return joined;
}

// Repeats `pattern` up to `size` bytes.
std::string repeated(std::string_view pattern, std::size_t size) {
    std::string out;
    while (out.size() < size) out += pattern;
    out.resize(size);
    return out;
}

TEST(PutInsertDataInParts, PartsJoinedAreTheWholeStatement) {
    // Every byte that takes an escape, with a line feed and a plain byte, in a cycle of seven:
    // against pieces of 16 or 17 bytes each of them falls at every place in a piece, at its cuts
    // too. The UTF-8 text has sequences of two, three and four bytes, cut in every way.
    const std::string escapes = repeated(std::string_view("x'\\\0\r\x1A\n", 7), 300);
    const std::string utf8 = repeated("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "a", 250);
    std::string every_byte;
    for (int i = 0; i < 300; ++i) every_byte.push_back(static_cast<char>(i % 256));
    const std::string big_text = repeated(escapes, 3 * insert_data_piece_size + 5);
    const std::string big_bytes = repeated(every_byte, 2 * insert_data_piece_size + 1);
    struct parts_case {
        const char* name;
        row values;
    } const cases[] = {
        {"escape bytes at and around every cut", {cell_value::of_text(escapes)}},
        {"UTF-8 sequences cut across pieces", {cell_value::of_text(utf8)}},
        {"bytes of every value", {cell_value::of_bytes(every_byte)}},
        {"values of 16, 17 and 18 bytes, on either side of a piece's size",
         {cell_value::of_text(std::string_view(escapes).substr(0, 16)),
          cell_value::of_text(std::string_view(escapes).substr(0, 17)),
          cell_value::of_bytes(std::string_view(every_byte).substr(0, 18)),
          cell_value::of_bytes(std::string_view(every_byte).substr(0, 16))}},
        {"small and large values mixed, empty text as NULL",
         {cell_value::of_integer(-7), cell_value::of_text(escapes), cell_value::of_text(""), cell_value::null(),
          cell_value::of_bytes(every_byte), cell_value::of_real(2.5), cell_value::of_bytes(""),
          cell_value::of_text("a"), cell_value::of_text(utf8)}},
        {"values over the real piece size", {cell_value::of_text(big_text), cell_value::of_bytes(big_bytes)}},
        {"no values", {}},
    };
    const std::string prefix = insert_statement_prefix("my table");
    const std::size_t number_part_bound = literal_bound(cell_value::of_real(1)) + 2;
    for (const parts_case& c : cases) {
        const std::string whole = build_insert_data_sql("my table", c.values);
        for (const std::size_t piece_size : {std::size_t{1}, std::size_t{16}, std::size_t{17}, insert_data_piece_size}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece_size << " bytes");
            std::size_t largest_bound = 0;
            EXPECT_TRUE(joined_parts(prefix, c.values, piece_size, largest_bound) == whole);
            // No part needs more room than the prefix or a piece's escaped text (with a separator
            // and its quotes), whatever the row.
            EXPECT_LE(largest_bound, std::max({prefix.size(), text_literal_bound(piece_size) + 2, number_part_bound}));
        }
    }
}

}  // namespace
}  // namespace litedump
