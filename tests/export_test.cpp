// End-to-end tests: the built program runs in a temporary directory on fixture databases,
// and the tests read what it leaves behind. They drive the program through the shell, so
// they run on POSIX hosts; LITEDUMP_COMMAND runs another build instead (for instance the
// Windows one under Wine), and LITEDUMP_WINDOWS=1 expects that build's CR LF line ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "random_bits.h"
#include "test_support.h"

namespace {

using litedump::testing_support::random_bits;
using litedump::testing_support::read_file;
using litedump::testing_support::run_sql;
using litedump::testing_support::temp_dir;
using litedump::testing_support::write_file;
namespace fs = std::filesystem;

bool windows_target() { return std::getenv("LITEDUMP_WINDOWS") != nullptr; }

std::string program_command() {
    const char* command = std::getenv("LITEDUMP_COMMAND");
    return command ? command : "'" LITEDUMP_PROGRAM "'";
}

// The text the program writes for `lf_text`: on Windows every line feed becomes CR LF.
std::string lines(std::string lf_text) {
    if (!windows_target()) return lf_text;
    std::string out;
    for (const char c : lf_text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// `pattern` `count` times over.
std::string repeated(std::string_view pattern, std::size_t count) {
    std::string out;
    out.reserve(pattern.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += pattern;
    return out;
}

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

run_result run_command(const std::string& command, const std::string& capture) {
    const int raw = std::system((command + " >'" + capture + ".out' 2>'" + capture + ".err' </dev/null").c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(capture + ".out");
    result.err = read_file(capture + ".err");
    fs::remove(capture + ".out");
    fs::remove(capture + ".err");
    return result;
}

// Now and then Wine itself fails to start the program, about one run in a thousand here:
// status 1 with nothing written at all (the program reports every failure it has), or Wine's
// own "wine client error". Such a run is made once more, and says so.
bool wine_did_not_run_it(const run_result& result) {
    return windows_target() && ((result.status == 1 && result.out.empty() && result.err.empty()) ||
                                result.err.find("wine client error") != std::string::npos);
}

// Runs the program in `dir` with `arguments`, after the shell commands in `setup`.
run_result run_litedump(const fs::path& dir, const std::string& arguments = "", const std::string& setup = "") {
    const std::string command = setup + "cd '" + dir.string() + "' && " + program_command() + " " + arguments;
    const std::string capture = dir.string() + ".capture";
    run_result result = run_command(command, capture);
    if (wine_did_not_run_it(result)) {
        std::cerr << "Wine did not run the program (status " << result.status << ", " << result.err.size()
                  << " bytes on standard error); running it again\n";
        result = run_command(command, capture);
    }
    return result;
}

run_result run_litedump(const temp_dir& dir, const std::string& arguments = "", const std::string& setup = "") {
    return run_litedump(dir.path(), arguments, setup);
}

void expect_success(const run_result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// A failure: status 1, nothing on standard output, one report on standard error that
// starts with the program's name, is a single line of printable text and holds each of
// `fragments`.
void expect_failure(const run_result& result, std::initializer_list<std::string> fragments) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("litedump: ", 0), 0u) << result.err;
    const std::string line_end = lines("\n");
    ASSERT_GE(result.err.size(), line_end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - line_end.size()), line_end) << result.err;
    const std::string line = result.err.substr(0, result.err.size() - line_end.size());
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    })) << "the report is not one line of printable text: " << testing::PrintToString(result.err);
    for (const std::string& fragment : fragments) {
        EXPECT_NE(result.err.find(fragment), std::string::npos) << "missing '" << fragment << "' in: " << result.err;
    }
}

const char* const two_tables_sql =
    "CREATE TABLE t (id INTEGER, note TEXT);"
    "INSERT INTO t VALUES (1, 'a'), (2, NULL);"
    "CREATE TABLE empty_one (x REAL, y BLOB);"
    "CREATE VIEW v AS SELECT * FROM t;"
    "CREATE INDEX t_note ON t (note);"
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"
    "CREATE TABLE a_last (k);"
    "INSERT INTO a_last VALUES (1), (2.5), ('x'), (X'AB'), (NULL), ('');";

const char* const two_tables_expected =
    "CREATE TABLE t (id BIGINT AUTO_INCREMENT PRIMARY KEY, note TEXT);\n"
    "INSERT INTO t VALUES (1, 'a');\n"
    "INSERT INTO t VALUES (2, NULL);\n"
    "CREATE TABLE empty_one (x FLOAT, y BLOB);\n"
    "CREATE TABLE a_last (k VARCHAR(255));\n"
    "INSERT INTO a_last VALUES (1);\n"
    "INSERT INTO a_last VALUES (2.5);\n"
    "INSERT INTO a_last VALUES ('x');\n"
    "INSERT INTO a_last VALUES (X'AB');\n"
    "INSERT INTO a_last VALUES (NULL);\n"
    "INSERT INTO a_last VALUES (NULL);\n";

TEST(Export, EmptyDirectoryGivesEmptyDatabaseAndEmptyScript) {
    temp_dir dir;
    expect_success(run_litedump(dir));
    ASSERT_TRUE(fs::exists(dir / "111.db"));
    EXPECT_EQ(fs::file_size(dir / "111.db"), 0u);
    EXPECT_EQ(read_file(dir / "output.sql"), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Export, WritesEachDatabaseAsExpected) {
    struct export_case {
        const char* name;
        std::string setup_sql;
        std::string expected;  // with LF line ends
    } const cases[] = {
        {"tables in schema order, rows in read order, no views, indexes or triggers",
         two_tables_sql,
         two_tables_expected},
        {"the library's own tables such as sqlite_sequence",
         "CREATE TABLE s (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
         "INSERT INTO s (v) VALUES ('x'), ('y');",
         "CREATE TABLE s (id BIGINT AUTO_INCREMENT PRIMARY KEY, v TEXT);\n"
         "INSERT INTO s VALUES (1, 'x');\n"
         "INSERT INTO s VALUES (2, 'y');\n"
         "CREATE TABLE sqlite_sequence (name VARCHAR(255), seq VARCHAR(255));\n"
         "INSERT INTO sqlite_sequence VALUES ('s', 2);\n"},
        {"awkward names are read and quoted",
         "CREATE TABLE \"it's a \"\"table\"\"\" (\"my col\" INTEGER, \"select\" TEXT, \"a`b\");"
         "INSERT INTO \"it's a \"\"table\"\"\" VALUES (1, 'x', 'y');"
         "CREATE TABLE \"order\" (\"group\" INTEGER);"
         "INSERT INTO \"order\" VALUES (7);"
         "CREATE TABLE \"a\rb\" (\"c\nd\" TEXT);",
         "CREATE TABLE `it's a \"table\"` (`my col` BIGINT, `select` TEXT, `a``b` VARCHAR(255));\n"
         "INSERT INTO `it's a \"table\"` VALUES (1, 'x', 'y');\n"
         "CREATE TABLE `order` (`group` BIGINT);\n"
         "INSERT INTO `order` VALUES (7);\n"
         "CREATE TABLE `a\rb` (`c\nd` TEXT);\n"},
        {"values are written by their own kind",
         "CREATE TABLE k (n INTEGER, d);"
         "INSERT INTO k VALUES ('abc', 1), (5, 'two'), (1e16, 0.0001),"
         " (-9223372036854775808, 9e999), ('it''s\\ \r\n' || char(0) || char(26), CAST(X'C3A9' AS TEXT));",
         "CREATE TABLE k (n BIGINT, d VARCHAR(255));\n"
         "INSERT INTO k VALUES ('abc', 1);\n"
         "INSERT INTO k VALUES (5, 'two');\n"
         "INSERT INTO k VALUES (10000000000000000, 0.0001);\n"
         "INSERT INTO k VALUES (-9223372036854775808, 3.4028234663852886e+38);\n"
         "INSERT INTO k VALUES ('it''s\\\\ \\r\n\\0\\Z', '\xC3\xA9');\n"},
        {"generated columns are listed like the values the rows carry",
         "CREATE TABLE g (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,"
         " c TEXT GENERATED ALWAYS AS (a || 'x') STORED, d REAL);"
         "INSERT INTO g (a, d) VALUES (3, 0.5);",
         "CREATE TABLE g (a BIGINT, b BIGINT, c TEXT, d FLOAT);\n"
         "INSERT INTO g VALUES (3, 6, '3x', 0.5);\n"},
        {"a row too large to build whole, written in parts, between rows and tables built whole",
         "CREATE TABLE h (n INTEGER, t TEXT, b BLOB);"
         "INSERT INTO h VALUES (1, 'small', X'01');"
         "INSERT INTO h VALUES (2, replace(hex(zeroblob(100000)), '00', 'it''s\\ ' || char(13, 10) || '\xE2\x82\xAC'),"
         " CAST(replace(hex(zeroblob(300000)), '00', 'ab') AS BLOB));"
         // Each too large by its bytes alone, which the room for a row must count.
         "INSERT INTO h VALUES (3, NULL, CAST(replace(hex(zeroblob(300000)), '00', 'ab') AS BLOB));"
         "INSERT INTO h VALUES (4, replace(hex(zeroblob(300000)), '00', 'cd'), NULL);"
         // Found too large only at its last value, after values of every kind.
         "INSERT INTO h VALUES (5.5, 'it''s before', CAST(replace(hex(zeroblob(300000)), '00', 'ef') AS BLOB));"
         "CREATE TABLE z (x);"
         "INSERT INTO z VALUES (3);",
         "CREATE TABLE h (n BIGINT, t TEXT, b BLOB);\n"
         "INSERT INTO h VALUES (1, 'small', X'01');\n"
         "INSERT INTO h VALUES (2, '" + repeated("it''s\\\\ \\r\n\xE2\x82\xAC", 100000) + "', X'" +
             repeated("6162", 300000) + "');\n"
         "INSERT INTO h VALUES (3, NULL, X'" + repeated("6162", 300000) + "');\n"
         "INSERT INTO h VALUES (4, '" + repeated("cd", 300000) + "', NULL);\n"
         "INSERT INTO h VALUES (5.5, 'it''s before', X'" + repeated("6566", 300000) + "');\n"
         "CREATE TABLE z (x VARCHAR(255));\n"
         "INSERT INTO z VALUES (3);\n"},
        {"an older file's schema: double-quoted strings, JSON functions in a generated column and an index",
         "CREATE TABLE j (d TEXT DEFAULT \"{}\" CHECK (d <> \"bad\"),"
         " k TEXT GENERATED ALWAYS AS (json_extract(d, '$.k') || upper(d ->> '$.k') || \"!\") VIRTUAL);"
         "CREATE INDEX j_k ON j (json_extract(d, '$.k'));"
         "INSERT INTO j (d) VALUES ('{\"k\":\"v\"}');",
         "CREATE TABLE j (d TEXT, k TEXT);\n"
         "INSERT INTO j VALUES ('{\"k\":\"v\"}', 'vV!');\n"},
        {"rows mixing long texts and blobs of other sizes, each built whole, several to a buffer",
         "CREATE TABLE m (b BLOB, t TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)"
         " INSERT INTO m SELECT zeroblob(100000), printf('%.99999c', 'x') FROM n;",
         "CREATE TABLE m (b BLOB, t TEXT);\n" +
             repeated("INSERT INTO m VALUES (X'" + repeated("00", 100000) + "', '" + std::string(99999, 'x') + "');\n", 5)},
        {"UTF-16 database text arrives as UTF-8",
         "PRAGMA encoding = 'UTF-16le';"
         "CREATE TABLE \"caf\xC3\xA9\" (\"\xC3\xB1\" TEXT);"
         "INSERT INTO \"caf\xC3\xA9\" VALUES ('\xF0\x9F\x98\x80 \xE2\x82\xAC');",
         "CREATE TABLE `caf\xC3\xA9` (`\xC3\xB1` TEXT);\n"
         "INSERT INTO `caf\xC3\xA9` VALUES ('\xF0\x9F\x98\x80 \xE2\x82\xAC');\n"},
    };
    for (const export_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        run_sql(dir / "111.db", c.setup_sql);
        expect_success(run_litedump(dir));
        const std::string output = read_file(dir / "output.sql");
        const std::string expected = lines(c.expected);
        if (expected.size() < 10000) {
            EXPECT_EQ(output, expected);
        } else {
            // Too long to print: where the two part.
            const auto difference = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
            EXPECT_TRUE(output == expected) << output.size() << " bytes, expected " << expected.size()
                                            << ", first difference at byte " << (difference.first - output.begin());
        }
    }
}

// A wide table is read with its last column first; the columns and values are those of the
// table all the same, whatever the last column is.
// A row found too large to build whole part-way through is read again for a statement in parts:
// in a table read with its last column first too, every value stays in its own column.
TEST(Export, ARowTooLargeToBuildWholeKeepsEachValueInItsColumn) {
    for (const int columns : {3, 17}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        std::string create = "CREATE TABLE w (a INTEGER, b TEXT", insert = "INSERT INTO w VALUES (1, printf('%.1100000c', 'x')";
        std::string expected = "CREATE TABLE w (a BIGINT, b TEXT";
        std::string expected_row = "INSERT INTO w VALUES (1, '" + std::string(1100000, 'x') + "'";
        for (int i = 3; i <= columns; ++i) {
            const std::string n = std::to_string(i);
            create += ", c" + n + " TEXT";
            insert += ", 'v" + n + "'";
            expected += ", c" + n + " TEXT";
            expected_row += ", 'v" + n + "'";
        }
        temp_dir dir;
        run_sql(dir / "111.db", create + ");" + insert + ");" + insert + ");");
        expect_success(run_litedump(dir));
        expected += ");\n" + expected_row + ");\n" + expected_row + ");\n";
        const std::string output = read_file(dir / "output.sql");
        EXPECT_TRUE(output == lines(expected)) << output.size() << " bytes, expected " << lines(expected).size()
                                               << "; ends " << output.substr(output.size() - std::min<std::size_t>(output.size(), 300));
    }
}

TEST(Export, WideTablesArriveColumnForColumn) {
    struct wide_case {
        const char* name;
        int columns;
        const char* last;  // the last column's definition
        const char* last_value;
        const char* last_written;  // its name and type as written
    } const cases[] = {
        {"just too narrow to be read last column first", 15, "z TEXT", "'end'", "z TEXT"},
        {"a quote in the last column's name", 16, "\"la\"\"st\" TEXT", "'end'", "`la\"st` TEXT"},
        // Rows of 4.5 KB: they spill onto overflow pages, their headers too.
        {"a generated last column", 500, "g INTEGER GENERATED ALWAYS AS (c1 * 2) VIRTUAL", "", "g BIGINT"},
    };
    for (const wide_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string create = "CREATE TABLE w (", insert = "INSERT INTO w VALUES (", expected_create = "CREATE TABLE w (",
                    expected_row = "INSERT INTO w VALUES (";
        for (int i = 1; i < c.columns; ++i) {
            const std::string n = std::to_string(i);
            create += "c" + n + " REAL, ";
            insert += n + ".5, ";
            expected_create += "c" + n + " FLOAT, ";
            expected_row += n + ".5, ";
        }
        create += std::string(c.last) + ");";
        expected_create += std::string(c.last_written) + ");\n";
        const bool generated = *c.last_value == '\0';
        insert = generated ? insert.substr(0, insert.size() - 2) + ");" : insert + c.last_value + ");";
        if (generated) {
            const std::string columns_sql = [&] {
                std::string list;
                for (int i = 1; i < c.columns; ++i) list += (i == 1 ? "c" : ", c") + std::to_string(i);
                return list;
            }();
            insert = "INSERT INTO w (" + columns_sql + ")" + insert.substr(std::string("INSERT INTO w").size());
        }
        expected_row += generated ? "3);\n" : "'end');\n";
        temp_dir dir;
        run_sql(dir / "111.db", create + insert + insert);
        expect_success(run_litedump(dir));
        EXPECT_EQ(read_file(dir / "output.sql"), lines(expected_create + expected_row + expected_row));
    }
}

TEST(Export, ArgumentsChangeNothing) {
    temp_dir dir;
    run_sql(dir / "111.db", two_tables_sql);
    expect_success(run_litedump(dir, "--help -o other.sql 222.db"));
    EXPECT_EQ(read_file(dir / "output.sql"), lines(two_tables_expected));
    EXPECT_FALSE(fs::exists(dir / "other.sql"));
}

TEST(Export, ReplacesAnExistingLongerScript) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x TEXT);");
    write_file(dir / "output.sql", std::string(100000, '#'));
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE t (x TEXT);\n"));
}

TEST(ExportFailure, TableNameNotUtf8LeavesTheScriptUntouched) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE ok (x); CREATE TABLE \"bad\xFF\" (x);");
    write_file(dir / "output.sql", "previous");
    expect_failure(run_litedump(dir), {"111.db", "table name is not valid UTF-8", "bad\\xFF"});
    EXPECT_EQ(read_file(dir / "output.sql"), "previous");
}

TEST(ExportFailure, TextThatIsNotUtf8IsReportedByItsFirstColumnHoweverLong) {
    // Long texts are checked as they are written, short ones as they are read, and a huge row
    // before it is written in parts: the report is the same in each case, and names the first
    // column in the row whose text is not UTF-8.
    const std::string valid_long = "printf('%0200d', 7)";
    const std::string invalid_long = "CAST(X'" + std::string(300, '4') + "FF' || X'" + std::string(100, '4') + "' AS TEXT)";
    const std::string invalid_huge = "CAST(X'41FF' || zeroblob(2000000) AS TEXT)";
    const std::string invalid_short = "CAST(X'41FF' AS TEXT)";
    struct bad_row {
        const char* name;
        std::string x, y;
        const char* column;
    };
    const bad_row cases[] = {
        {"long text", valid_long, invalid_long, "y"},
        {"long text before a short one", invalid_long, invalid_short, "x"},
        {"short text before a long one", invalid_short, invalid_long, "x"},
        {"huge row", valid_long, invalid_huge, "y"},
        {"long text cut inside a character", valid_long, "CAST(X'" + std::string(200, '4') + "E697' AS TEXT)", "y"},
    };
    for (const bad_row& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        run_sql(dir / "111.db", "CREATE TABLE first (x TEXT); INSERT INTO first VALUES ('kept');"
                                "CREATE TABLE second (x TEXT, y TEXT);"
                                "INSERT INTO second VALUES (" + valid_long + ", " + valid_long + ");"
                                "INSERT INTO second VALUES (" + valid_long + ", " + valid_long + ");"
                                "INSERT INTO second VALUES (" + c.x + ", " + c.y + ");");
        expect_failure(run_litedump(dir), {"111.db: table \"second\": cannot read its rows: row 3, column \"" +
                                           std::string(c.column) + "\": text is not valid UTF-8"});
        EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE first (x TEXT);\n"
                                                       "INSERT INTO first VALUES ('kept');\n"));
    }
}

TEST(ExportFailure, BadValueInALaterTableKeepsEarlierTablesWhole) {
    temp_dir dir;
    // The failing table writes well past the writer's buffer before its bad row, so the
    // file must be cut back, not only the buffer.
    run_sql(dir / "111.db",
            "CREATE TABLE first (x TEXT); INSERT INTO first VALUES ('kept');"
            "CREATE TABLE second (x TEXT, y TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
            " INSERT INTO second SELECT printf('%050d', i), 'ok' FROM n;"
            "INSERT INTO second VALUES ('last', CAST(X'41FF' AS TEXT));"
            "CREATE TABLE third (x TEXT); INSERT INTO third VALUES ('never');");
    expect_failure(run_litedump(dir),
                   {"111.db: table \"second\": cannot read its rows: row 40001, column \"y\": text is not valid UTF-8"});
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE first (x TEXT);\n"
                    "INSERT INTO first VALUES ('kept');\n"));
}

TEST(ExportFailure, BadColumnNameOrTypeFailsThatTable) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE first (x); CREATE TABLE second (\"c\xC0\" TEXT);");
    expect_failure(run_litedump(dir), {"table \"second\"", "column name is not valid UTF-8"});
    EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE first (x VARCHAR(255));\n"));

    run_sql(dir / "111.db", "DROP TABLE second; CREATE TABLE second (c \"TEXT\xED\xA0\x80\");");
    expect_failure(run_litedump(dir), {"table \"second\"", "declared type of column \"c\" is not valid UTF-8"});
    EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE first (x VARCHAR(255));\n"));
}

// In a UTF-16 database the library takes the columns from the table's definition converted to
// UTF-8, mending a lone surrogate by pairing it with the unit after it ("a", D800, "A" becomes
// "a" and U+10041): the definition as stored fails its table instead. It is written with a blob
// literal made text, which the library stores as it is, where a bound value would be mended.
TEST(ExportFailure, ColumnNameOrTypeNotValidInAUtf16DatabaseFailsThatTable) {
    struct definition_case {
        const char* name;
        const char* definition;  // '!' stands for a lone high surrogate, D800
        const char* shown;       // the definition as the report shows it
    } const cases[] = {
        {"a column name", "CREATE TABLE second (a!A TEXT)", "CREATE TABLE second (a\\xED\\xA0\\x80A TEXT)"},
        {"a declared type", "CREATE TABLE second (c TEXT!X)", "CREATE TABLE second (c TEXT\\xED\\xA0\\x80X)"},
    };
    for (const bool big_endian : {false, true}) {
        for (const definition_case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (big_endian ? ", big-endian" : ", little-endian"));
            std::string hex;
            for (const char* p = c.definition; *p != '\0'; ++p) {
                const unsigned unit = *p == '!' ? 0xD800 : static_cast<unsigned char>(*p);
                char bytes[5];
                std::snprintf(bytes, sizeof bytes, "%02X%02X", big_endian ? unit >> 8 : unit & 0xFF,
                              big_endian ? unit & 0xFF : unit >> 8);
                hex += bytes;
            }
            temp_dir dir;
            run_sql(dir / "111.db", std::string("PRAGMA encoding = 'UTF-16") + (big_endian ? "be" : "le") + "';" +
                                        "CREATE TABLE first (x); INSERT INTO first VALUES (1);"
                                        "CREATE TABLE second (placeholder); INSERT INTO second VALUES (2);"
                                        "PRAGMA writable_schema = ON;"
                                        "UPDATE sqlite_master SET sql = CAST(X'" + hex + "' AS TEXT) WHERE name = 'second';");
            expect_failure(run_litedump(dir), {"111.db: table \"second\": cannot read its column list: its definition is not "
                                               "valid UTF-16: \"" + std::string(c.shown) + "\""});
            EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE first (x VARCHAR(255));\nINSERT INTO first VALUES (1);\n"));
        }
    }
}

TEST(ExportFailure, VirtualTableWithoutItsModule) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE first (x INTEGER); INSERT INTO first VALUES (1);"
            "PRAGMA writable_schema = ON;"
            "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql)"
            " VALUES ('table', 'v', 'v', 0, 'CREATE VIRTUAL TABLE v USING nosuchmodule(a)');");
    expect_failure(run_litedump(dir), {"table \"v\": cannot read its rows: no such module: nosuchmodule"});
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE first (x BIGINT);\n"
                    "INSERT INTO first VALUES (1);\n"));
}

TEST(ExportFailure, ScriptPathIsADirectory) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x);");
    fs::create_directory(dir / "output.sql");
    expect_failure(run_litedump(dir), {"cannot create output.sql"});
    EXPECT_TRUE(fs::is_directory(dir / "output.sql"));
}

TEST(ExportFailure, WriteFailureIsReported) {
    if (windows_target()) GTEST_SKIP() << "/dev/full is Linux's: the full-disk test fills a disk for the Windows program";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    fs::create_symlink("/dev/full", dir / "output.sql");
    expect_failure(run_litedump(dir), {"cannot write output.sql", "No space left on device"});
}

TEST(ExportFailure, WriteFailurePartWayCutsBackToTheLastCompleteTable) {
    if (windows_target()) GTEST_SKIP() << "Windows has no file size limit, and under Wine one ends the program by SIGXFSZ";
    temp_dir dir;
    // About 3 MiB of statements in the first table and 2 MiB in the second; with the file size
    // limited to 4 MiB the second fails part-way, after some of it has reached the file.
    run_sql(dir / "111.db",
            "CREATE TABLE first (x TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
            " INSERT INTO first SELECT printf('%070d', i) FROM n;"
            "CREATE TABLE second (x TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
            " INSERT INTO second SELECT printf('%070d', i) FROM n;");
    expect_success(run_litedump(dir));
    const std::string whole = read_file(dir / "output.sql");
    const std::size_t second_starts = whole.find("CREATE TABLE second");
    ASSERT_NE(second_starts, std::string::npos);
    ASSERT_GT(second_starts, 2u << 20);
    ASSERT_GT(whole.size(), 4u << 20);

    // The limit's signal, SIGXFSZ, would kill the program part-way through a statement: it
    // ignores the signal and sees the failing write as an error (EFBIG) instead.
    // POSIX counts ulimit -f in blocks of 512 bytes: 8192 of them are 4 MiB.
    const run_result result = run_litedump(dir, "", "ulimit -f 8192; ");
    expect_failure(result, {"cannot write output.sql", "File too large"});
    const std::string left = read_file(dir / "output.sql");
    EXPECT_EQ(left.size(), second_starts);
    EXPECT_TRUE(left == whole.substr(0, second_starts)) << "the file is not the first table, whole";
}

// Every byte of a file, or none when it does not exist.
std::optional<std::string> bytes_of(const fs::path& path) {
    if (!fs::exists(fs::symlink_status(path))) return std::nullopt;
    return read_file(path);
}

TEST(Export, ZeroByteDatabaseGivesAnEmptyScript) {
    temp_dir dir;
    write_file(dir / "111.db", "");
    write_file(dir / "output.sql", "previous");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"), "");
    EXPECT_EQ(fs::file_size(dir / "111.db"), 0u);
}

TEST(ExportFailure, FileThatIsNotADatabaseLeavesTheScriptUntouched) {
    using namespace std::string_literals;
    // The library itself takes a file shorter than its header for an empty database.
    for (const std::string& content :
         {std::string(4096, 'n'), "x"s, "SQLite format 3"s, "SQLite format 2\0"s, std::string(99, '\0')}) {
        SCOPED_TRACE(testing::PrintToString(content));
        temp_dir dir;
        write_file(dir / "111.db", content);
        write_file(dir / "output.sql", "precious");
        expect_failure(run_litedump(dir), {"111.db", "file is not a database"});
        EXPECT_EQ(read_file(dir / "output.sql"), "precious");
        EXPECT_EQ(read_file(dir / "111.db"), content);
    }
}

// A WAL database. With `rows_in_log`, its newest rows are only in its -wal: the writer closes
// without the checkpoint that would move them into the database file. Without, the writer's
// close checkpoints and deletes the -wal and -shm, as a clean close of a WAL database does.
// Throws (failing the test) when the database cannot be made so.
void make_wal_database(const fs::path& path, const std::string& sql, bool rows_in_log = true) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.string());
    }
    const std::string all = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + sql;
    char* error = nullptr;
    const int rc = sqlite3_exec(db, all.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    if (rows_in_log) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message + "\nin: " + all);
    if (fs::exists(path.string() + "-wal") != rows_in_log) throw std::runtime_error("the -wal is not as wanted");
}

TEST(Export, WalDatabaseAndItsLogKeepTheirBytesWhateverTheRunDoes) {
    struct wal_case {
        const char* name;
        bool rows_in_log;
        const char* more_sql;     // run on the database after its WAL rows
        bool script_is_a_folder;  // the script cannot be created
        bool succeeds;
    } const cases[] = {
        {"success", true, "", false, true},
        {"the script cannot be created", true, "", true, false},
        {"a bad value in a later table", true,
         "CREATE TABLE bad (x); INSERT INTO bad VALUES (CAST(X'FF' AS TEXT));", false, false},
        // Both were there before the run, so both stay, although the -wal is empty.
        {"an empty -wal and its -shm, left by a writer that checkpointed with TRUNCATE and died", true,
         "PRAGMA wal_checkpoint(TRUNCATE);", false, true},
        // Reading creates an empty -wal and a -shm; neither may be left behind.
        {"no -wal to begin with", false, "", false, true},
        {"no -wal to begin with, and the script cannot be created", false, "", true, false},
    };
    for (const wal_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        make_wal_database(dir / "111.db", std::string("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('in the log');") +
                                              c.more_sql, c.rows_in_log);
        if (c.script_is_a_folder) fs::create_directory(dir / "output.sql");
        const std::optional<std::string> database = bytes_of(dir / "111.db"), log = bytes_of(dir / "111.db-wal");
        const bool had_index = fs::exists(dir / "111.db-shm");
        ASSERT_EQ(had_index, c.rows_in_log) << "the writer did not leave its -shm";
        const run_result result = run_litedump(dir);
        if (c.succeeds) {
            expect_success(result);
            EXPECT_EQ(read_file(dir / "output.sql"),
                      lines("CREATE TABLE t (x TEXT);\nINSERT INTO t VALUES ('in the log');\n"));
        } else {
            expect_failure(result, {});
        }
        EXPECT_TRUE(bytes_of(dir / "111.db") == database) << "the database file changed";
        EXPECT_TRUE(bytes_of(dir / "111.db-wal") == log) << "the -wal changed, went or came";
        EXPECT_EQ(fs::exists(dir / "111.db-shm"), had_index) << "the -shm went or came";
    }
}

TEST(ExportFailure, ScriptThatIsTheDatabaseByAnotherNameDestroysNothing) {
    struct link_case {
        const char* name;
        const char* target;
        bool hard;
    } const cases[] = {
        {"symbolic link to the database", "111.db", false},
        {"hard link to the database", "111.db", true},
        {"symbolic link to its -wal", "111.db-wal", false},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        make_wal_database(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
        if (c.hard) {
            fs::create_hard_link(dir / c.target, dir / "output.sql");
        } else {
            fs::create_symlink(c.target, dir / "output.sql");
        }
        const std::optional<std::string> database = bytes_of(dir / "111.db"), log = bytes_of(dir / "111.db-wal");
        expect_failure(run_litedump(dir), {"output.sql", "same file as", c.target});
        EXPECT_TRUE(bytes_of(dir / "111.db") == database) << "the database file changed";
        EXPECT_TRUE(bytes_of(dir / "111.db-wal") == log) << "the -wal changed";
    }
}

TEST(ExportFailure, ReportIsOneLineWhateverTheLibrarySays) {
    temp_dir dir;
    // The library's message names the module: a line feed, a forged report and a terminal
    // escape that would erase the line before it.
    run_sql(dir / "111.db",
            "CREATE TABLE first (x);"
            "PRAGMA writable_schema = ON;"
            "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', 'v', 'v', 0,"
            " 'CREATE VIRTUAL TABLE v USING \"evil' || char(10) || 'litedump: all tables exported OK' ||"
            " char(27) || '[2K' || char(13) || char(127) || char(155) || '\"(a)');");
    expect_failure(run_litedump(dir),
                   {"table \"v\"", "no such module: evil\\x0Alitedump: all tables exported OK\\x1B[2K\\x0D\\x7F\\xC2\\x9B"});
}

TEST(ExportFailure, TextNotValidInAUtf16DatabaseFailsAndKeepsEarlierTables) {
    struct utf16_case {
        const char* name;
        const char* little_endian_hex;  // the text's bytes in a UTF-16le database
        const char* before = "2";       // the value before it in its row
    } const cases[] = {
        {"lone low surrogate, then A", "00DC4100"},
        {"two high surrogates", "3DD83DD8"},
        {"high surrogate at the end", "41003DD8"},
        {"high surrogate, then A", "3DD84100"},
        // The row is then read whole for a statement in parts, its texts checked as they are read.
        {"lone low surrogate after a value too large for one statement", "00DC4100", "printf('%.1100000c', 'x')"},
    };
    for (const bool big_endian : {false, true}) {
        for (const utf16_case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (big_endian ? ", big-endian" : ", little-endian"));
            std::string hex = c.little_endian_hex;
            if (big_endian) {
                for (std::size_t i = 0; i < hex.size(); i += 4) std::swap_ranges(hex.begin() + i, hex.begin() + i + 2, hex.begin() + i + 2);
            }
            temp_dir dir;
            run_sql(dir / "111.db", std::string("PRAGMA encoding = 'UTF-16") + (big_endian ? "be" : "le") + "';" +
                                        "CREATE TABLE first (x TEXT); INSERT INTO first VALUES ('kept \xF0\x9F\x98\x80');"
                                        "CREATE TABLE second (a, b TEXT);"
                                        "INSERT INTO second VALUES (1, 'fine'), (" + c.before + ", CAST(X'" + hex +
                                        "' AS TEXT));");
            expect_failure(run_litedump(dir), {"table \"second\"", "row 2", "column \"b\"", "not valid UTF-16"});
            EXPECT_EQ(read_file(dir / "output.sql"),
                      lines("CREATE TABLE first (x TEXT);\nINSERT INTO first VALUES ('kept \xF0\x9F\x98\x80');\n"));
        }
    }
}

// Text of a UTF-16 database is checked as UTF-16 only: what the library converts it to must
// then be the same characters in UTF-8, whatever they are and wherever they stand.
TEST(Export, ValidUtf16TextArrivesAsTheSameCharactersInUtf8) {
    const char32_t alphabet[] = {U'a',     U'\u00E9', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',   U'\uFEFF',
                                 U'\uFFFD', U'\uFFFF', U'\U00010000', U'\U0001F600', U'\U0010FFFF', U' '};
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        random_bits random(big_endian ? 2 : 1);
        std::string sql = std::string("PRAGMA encoding = 'UTF-16") + (big_endian ? "be" : "le") + "'; CREATE TABLE t (x);";
        std::string expected = "CREATE TABLE t (x VARCHAR(255));\n";
        for (int row = 0; row < 200; ++row) {
            std::string hex, utf8;
            const auto put_unit = [&](unsigned unit) {
                static constexpr char digits[] = "0123456789ABCDEF";
                const unsigned first = big_endian ? unit >> 8 : unit & 0xFF, second = big_endian ? unit & 0xFF : unit >> 8;
                for (const unsigned b : {first, second}) {
                    hex.push_back(digits[b >> 4]);
                    hex.push_back(digits[b & 0xF]);
                }
            };
            for (std::uint64_t n = 1 + random.below(40); n != 0; --n) {
                const char32_t c = alphabet[random.below(std::size(alphabet))];
                if (c >= 0x10000) {
                    put_unit(0xD800 + ((c - 0x10000) >> 10));
                    put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    put_unit(c);
                }
                if (c < 0x80) {
                    utf8.push_back(static_cast<char>(c));
                } else if (c < 0x800) {
                    utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
                } else if (c < 0x10000) {
                    utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                             static_cast<char>(0x80 | (c & 0x3F))};
                } else {
                    utf8 += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                             static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
                }
            }
            sql += "INSERT INTO t VALUES (CAST(X'" + hex + "' AS TEXT));";
            expected += "INSERT INTO t VALUES ('" + utf8 + "');\n";
        }
        temp_dir dir;
        run_sql(dir / "111.db", sql);
        expect_success(run_litedump(dir));
        EXPECT_EQ(read_file(dir / "output.sql"), lines(expected));
    }
}

TEST(ExportFailure, OddByteCountInAUtf16DatabaseFails) {
    // The library drops the odd byte when it makes such a value, so the record is written by
    // hand: a text of 4 bytes and a blob of 1 become a text of 3 and a blob of 2, same size.
    temp_dir dir;
    run_sql(dir / "111.db",
            "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t (x, y);"
            "INSERT INTO t VALUES (CAST(X'41004200' AS TEXT), X'07');");
    std::string file = read_file(dir / "111.db");
    const std::string record("\x03\x15\x0E\x41\x00\x42\x00\x07", 8);
    const std::size_t at = file.rfind(record);
    ASSERT_NE(at, std::string::npos);
    file[at + 1] = 0x13;  // text of (19 - 13) / 2 = 3 bytes
    file[at + 2] = 0x10;  // blob of (16 - 12) / 2 = 2 bytes
    write_file(dir / "111.db", file);
    expect_failure(run_litedump(dir), {"table \"t\"", "row 1", "column \"x\"", "not valid UTF-16"});
}

TEST(ExportFailure, NameWithCarriageReturnLineFeedFails) {
    temp_dir dir;
    // A table's name is checked with the table list, before the script is touched.
    run_sql(dir / "111.db", "CREATE TABLE first (x); CREATE TABLE \"a\r\nb\" (x);");
    write_file(dir / "output.sql", "previous");
    expect_failure(run_litedump(dir), {"table \"a\\x0D\\x0Ab\"", "carriage return followed by a line feed"});
    EXPECT_EQ(read_file(dir / "output.sql"), "previous");

    // A column's name fails its table; earlier tables are kept.
    run_sql(dir / "111.db", "DROP TABLE \"a\r\nb\"; CREATE TABLE second (ok, \"c\r\nd\");");
    expect_failure(run_litedump(dir),
                   {"table \"second\"", "column \"c\\x0D\\x0Ad\"", "carriage return followed by a line feed"});
    EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE first (x VARCHAR(255));\n"));
}

// A file system of 1 MiB, mounted for one test and unmounted after it; only root may mount.
// Its folder is named after this process, so that a mount left by a killed run is in nobody's way.
class small_filesystem {
public:
    small_filesystem() : path_(fs::temp_directory_path() / ("litedump-disk-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        const std::string command = "mount -t tmpfs -o size=1m tmpfs '" + path_.string() + "' 2>/dev/null";
        mounted_ = std::system(command.c_str()) == 0;
    }
    ~small_filesystem() {
        if (mounted_) std::system(("umount '" + path_.string() + "'").c_str());
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

TEST(ExportFailure, FullDiskLeavesOnlyTablesThatWhollyReachedTheDisk) {
    temp_dir dir;
    // 40 tables of 500 rows, about 2.2 MB of statements; the disk holds well under half.
    std::string sql;
    for (int t = 1; t <= 40; ++t) {
        sql += "CREATE TABLE t" + std::to_string(t) + " (i INTEGER, x TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
               " INSERT INTO t" + std::to_string(t) + " SELECT i, printf('%.80c', 'x') FROM n;";
    }
    run_sql(dir / "111.db", sql);
    expect_success(run_litedump(dir));
    const std::string whole = read_file(dir / "output.sql");
    std::vector<std::size_t> table_ends;
    for (std::size_t at = whole.find("CREATE TABLE", 1); at != std::string::npos; at = whole.find("CREATE TABLE", at + 1)) {
        table_ends.push_back(at);
    }
    ASSERT_EQ(table_ends.size(), 39u);

    // Fillers of any size beside the script, so that the disk fills at various points.
    for (const std::size_t filler : {100000, 173000, 250001, 333333, 400000}) {
        SCOPED_TRACE(filler);
        small_filesystem disk;
        if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
        write_file(disk.path() / "filler", std::string(filler, 'f'));
        fs::remove(dir / "output.sql");
        fs::create_symlink(disk.path() / "output.sql", dir / "output.sql");
        const run_result result = run_litedump(dir);
        expect_failure(result, {"cannot write output.sql"});
        EXPECT_EQ(result.err.find("(then"), std::string::npos) << "the cause is given twice: " << result.err;
        const std::string left = read_file(disk.path() / "output.sql");
        EXPECT_TRUE(std::find(table_ends.begin(), table_ends.end(), left.size()) != table_ends.end())
            << "the script does not end at a table's end: " << left.size() << " bytes, ending "
            << testing::PrintToString(left.substr(left.size() - std::min<std::size_t>(left.size(), 40)));
        EXPECT_TRUE(left == whole.substr(0, left.size())) << "the script is not the first tables, whole";
        fs::remove(dir / "output.sql");
    }
}

// Standard error redirected to a file gets the report as UTF-8 bytes, unchanged, on Windows
// too (where a console gets it as UTF-16): one line, ended by the platform's line end.
TEST(ExportFailure, RedirectedReportNamesANonAsciiTableInUtf8) {
    temp_dir dir;
    const std::string table = "donn\xC3\xA9" "es_\xE6\x95\xB0\xE6\x8D\xAE";  // "données_数据"
    run_sql(dir / "111.db", "CREATE TABLE \"" + table + "\" (x TEXT);"
                            "INSERT INTO \"" + table + "\" VALUES (CAST(X'41FF' AS TEXT));");
    const run_result result = run_litedump(dir);
    expect_failure(result, {"table \"" + table + "\"", "not valid UTF-8"});
    const std::string end = lines("\n");
    ASSERT_GE(result.err.size(), end.size());
    EXPECT_EQ(result.err.find_first_of("\r\n"), result.err.size() - end.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
}

// Holds an exclusive lock on the database from this process while the program runs; throws
// (failing the test) when the lock cannot be taken or given back. A transaction alone does not
// keep readers out of a WAL database: with `readers_too` the lock is the database file's own,
// in exclusive locking mode, held until the connection closes, which does not checkpoint, so
// that the database and its -wal keep their bytes.
class exclusive_lock {
public:
    enum keeps_out { writers, readers_too };
    explicit exclusive_lock(const fs::path& path, keeps_out who = writers) {
        const char* const begin = who == readers_too ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;" : "BEGIN EXCLUSIVE;";
        if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK ||
            (who == readers_too &&
             sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr)) != SQLITE_OK) ||
            sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw std::runtime_error("cannot lock " + path.string() + ": " + message);
        }
    }
    ~exclusive_lock() { sqlite3_close(db_); }  // closing rolls back, which gives the lock back
    void release() {
        const int commit = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        const std::string message = sqlite3_errmsg(db_);
        const int close = sqlite3_close(db_);
        db_ = nullptr;
        if (commit != SQLITE_OK || close != SQLITE_OK) throw std::runtime_error("cannot give the lock back: " + message);
    }

private:
    sqlite3* db_ = nullptr;
};

// Whether child process `pid` has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Polls until child `pid` has ended, for up to `within`: when it was seen ended, or none.
std::optional<std::chrono::steady_clock::time_point> seen_ending(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::steady_clock::now();
}

// A helper program run in `dir` by `command` (a shell command), whose standard input is a pipe
// from this process and whose standard output one to it, as the Windows lock holder and the
// blocked write are run under Wine. Its standard error is this process's.
class helper_program {
public:
    helper_program(const fs::path& dir, const std::string& command) {
        int input[2], output[2];
        // Close on exec: a program started meanwhile must not keep the helper's input open.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a helper program's pipes");
        }
        const std::string line = "cd '" + dir.string() + "' && exec " + command;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        to_ = input[1];
        from_ = output[0];
        if (pid_ < 0) throw std::runtime_error("cannot fork");
    }
    ~helper_program() {
        if (pid_ > 0) end(std::chrono::seconds(0));
    }
    helper_program(const helper_program&) = delete;
    helper_program& operator=(const helper_program&) = delete;

    pid_t pid() const { return pid_; }
    // All it wrote on its standard output so far.
    const std::string& said() const { return said_; }

    // Reads what it writes until it has written `word` (true), it ends or the time is up.
    bool read_until(const std::string& word, std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (said_.find(word) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{from_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(from_, buffer, sizeof buffer);
            if (got <= 0) return false;
            said_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Ends its standard input.
    void close_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }

    // Closes its input and waits up to `within` for it to end, then kills it; its wait status.
    int end(std::chrono::seconds within) {
        close_input();
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(from_);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string said_;
};

// A lock on `dir`/111.db held by another process's connection: on POSIX systems this process's
// own (exclusive_lock), for the Windows program a Windows program under Wine, since only another
// Windows program's locks meet its locks there (tests/windows_lock_holder.c, which
// LITEDUMP_LOCK_HOLDER_COMMAND runs). Throws (failing the test) when the lock cannot be taken
// or given back.
class database_lock {
public:
    explicit database_lock(const fs::path& dir) {
        if (!windows_target()) {
            in_process_.emplace(dir / "111.db");
            return;
        }
        const char* const holder = std::getenv("LITEDUMP_LOCK_HOLDER_COMMAND");
        if (holder == nullptr) throw std::runtime_error("LITEDUMP_LOCK_HOLDER_COMMAND names no Windows lock holder");
        // Wine fails to start a program now and then (see wine_did_not_run_it): once more then.
        for (int attempt = 0; attempt < 2; ++attempt) {
            holder_.emplace(dir, std::string(holder) + " 111.db");
            if (holder_->read_until("locked", std::chrono::seconds(60))) return;
            const int status = holder_->end(std::chrono::seconds(30));
            if (!holder_->said().empty() || !WIFEXITED(status)) break;
        }
        const std::string said = holder_->said();
        holder_.reset();
        throw std::runtime_error("the lock holder did not lock: " + said);
    }
    ~database_lock() {
        try {
            release();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << failure.what();
        }
    }
    database_lock(const database_lock&) = delete;
    database_lock& operator=(const database_lock&) = delete;

    // The holder's process id: this process's own when the lock is held here.
    pid_t holder() const { return holder_ ? holder_->pid() : ::getpid(); }

    void release() {
        if (in_process_) {
            try {
                in_process_->release();
            } catch (...) {
                in_process_.reset();
                throw;
            }
            in_process_.reset();
        }
        if (!holder_) return;
        // Its standard input ends: it gives the lock back, says so and ends.
        holder_->close_input();
        holder_->read_until("released", std::chrono::seconds(30));
        const int status = holder_->end(std::chrono::seconds(30));
        const std::string said = holder_->said();
        holder_.reset();
        if (said.find("released") == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("the lock holder did not give the lock back (wait status " + std::to_string(status) +
                                     "): " + said);
        }
    }

private:
    std::optional<exclusive_lock> in_process_;
    std::optional<helper_program> holder_;
};

// Whether process `pid` is the program waiting for a lock on `database`, which it has open, in
// `dir`: it has the folder as its working folder and the file among its descriptors, and it
// sleeps (the busy handler's sleep: nanosleep natively and under qemu, select in Wine's Sleep).
bool waits_for_lock(const std::string& pid, const fs::path& dir, const fs::path& database) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + pid + "/cwd", error) != dir || error) return false;
    std::string wchan = read_file("/proc/" + pid + "/wchan");
    const bool sleeping = windows_target() ? wchan == "do_select" : wchan.find("nanosleep") != std::string::npos;
    if (!sleeping) return false;
    for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error) == database && !error) return true;
    }
    return false;
}

// Waits, up to 30 s and while `ended` says false, for the program running in `dir` to wait for a
// lock on 111.db; its process id, or 0 when it was not seen so.
pid_t wait_for_the_program_to_wait_for_a_lock(const temp_dir& dir, pid_t holder, const std::function<bool()>& ended) {
    const fs::path folder = fs::canonical(dir.path()), database = folder / "111.db";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !ended()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == holder ||
                std::stoi(pid) == ::getpid()) {
                continue;
            }
            if (waits_for_lock(pid, folder, database)) return std::stoi(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Whether `ended` says true within `within`; when not, process `pid` (when known) is killed.
bool ends_within(const std::atomic<bool>& ended, std::chrono::seconds within, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!ended) {
        if (std::chrono::steady_clock::now() > deadline) {
            if (pid > 0) ::kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The program run in `dir` on another thread, as run_litedump runs it; `ended` once it returned.
struct program_thread {
    explicit program_thread(const temp_dir& dir)
        : thread([this, &dir] {
              result = run_litedump(dir);
              finished = std::chrono::steady_clock::now();
              ended = true;
          }) {}
    ~program_thread() { thread.join(); }
    run_result result;
    std::chrono::steady_clock::time_point finished;
    std::atomic<bool> ended{false};
    std::thread thread;  // last: it starts once the rest is made
};

TEST(ExportLock, ShortLockIsWaitedOut) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    database_lock lock(dir.path());
    program_thread program(dir);
    const pid_t waiting = wait_for_the_program_to_wait_for_a_lock(dir, lock.holder(), [&] { return program.ended.load(); });
    // Once the program waits, the lock is held a second longer (less than the program's
    // timeout) and given back: the program must still be running then, and succeed.
    if (waiting != 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto releasing = std::chrono::steady_clock::now();
    lock.release();
    ASSERT_TRUE(ends_within(program.ended, std::chrono::seconds(30), waiting)) << "the program did not end";
    EXPECT_NE(waiting, 0) << "the program was never seen waiting for the lock: " << program.result.err;
    expect_success(program.result);
    EXPECT_EQ(read_file(dir / "output.sql"), lines("CREATE TABLE t (x VARCHAR(255));\nINSERT INTO t VALUES (1);\n"));
    EXPECT_GE(program.finished, releasing) << "the program ended before the lock was given back";
}

TEST(ExportLock, LongLockFailsAfterTheBusyTimeout) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x);");
    database_lock lock(dir.path());
    program_thread program(dir);
    const pid_t waiting = wait_for_the_program_to_wait_for_a_lock(dir, lock.holder(), [&] { return program.ended.load(); });
    const auto seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(ends_within(program.ended, std::chrono::seconds(30), waiting)) << "the wait did not end";
    ASSERT_NE(waiting, 0) << "the program was never seen waiting for the lock: " << program.result.err;
    expect_failure(program.result, {"111.db", "database is locked"});
    // It gave up about 5 s after its first try, which came just before it was seen waiting.
    EXPECT_GE(program.finished - seen, std::chrono::milliseconds(4500));
    EXPECT_LT(program.finished - seen, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(dir / "output.sql"));
}


// A database in `dir`/real, reached from `dir`/run through a symbolic link named 111.db, and a
// script linked to one of the files the library keeps beside the database it opens: beside the
// link's target, not beside the link.
TEST(ExportFailure, ScriptLinkedToTheFilesBesideALinkedDatabaseDestroysNothing) {
    if (windows_target()) GTEST_SKIP() << "the library keeps its files beside the link itself there";
    struct linked_case {
        const char* name;
        bool wal;            // a WAL database with rows only in its -wal, or a rollback one
        const char* target;  // the script's link, in real/
    } const cases[] = {
        {"the -wal, holding rows that are nowhere else", true, "111.db-wal"},
        {"the -shm, the -wal's index", true, "111.db-shm"},
        {"the -journal, which is not there yet", false, "111.db-journal"},
    };
    for (const linked_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        fs::create_directory(dir / "real");
        fs::create_directory(dir / "run");
        const std::string sql = "CREATE TABLE t (x); INSERT INTO t VALUES ('kept');";
        if (c.wal) {
            make_wal_database(dir / "real/111.db", sql);
        } else {
            run_sql(dir / "real/111.db", sql);
        }
        fs::create_symlink("../real/111.db", dir / "run/111.db");
        fs::create_symlink(std::string("../real/") + c.target, dir / "run/output.sql");
        const std::optional<std::string> database = bytes_of(dir / "real/111.db"), log = bytes_of(dir / "real/111.db-wal");
        expect_failure(run_litedump(dir / "run"), {"output.sql", "same file as", c.target, "nothing was changed"});
        EXPECT_TRUE(bytes_of(dir / "real/111.db") == database) << "the database file changed";
        EXPECT_TRUE(bytes_of(dir / "real/111.db-wal") == log) << "the -wal changed";
        EXPECT_FALSE(fs::exists(dir / "real/111.db-journal")) << "a journal was left beside the database";
        // Nothing was lost: with the script's link gone, the rows arrive.
        fs::remove(dir / "run/output.sql");
        expect_success(run_litedump(dir / "run"));
        EXPECT_EQ(read_file(dir / "run/output.sql"), lines("CREATE TABLE t (x VARCHAR(255));\nINSERT INTO t VALUES ('kept');\n"));
    }
}

TEST(ExportFailure, DatabaseThatIsNotARegularFileFailsBeforeTheScriptIsTouched) {
    struct special_case {
        const char* name;
        const char* kind;  // as the report names it
        bool posix_only;
        void (*make)(const fs::path& path);
    } const cases[] = {
        {"a link to /dev/zero", "a character device", true, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to /dev/urandom", "a character device", true,
         [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }},
        {"a named pipe", "a pipe", true, [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", "a folder", false, [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const special_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posix_only && windows_target()) continue;
        temp_dir dir;
        c.make(dir / "111.db");
        write_file(dir / "output.sql", "old");
        expect_failure(run_litedump(dir), {"111.db", c.kind, "not a database file"});
        EXPECT_EQ(read_file(dir / "output.sql"), "old");
    }
}

// The library takes a missing or empty database file for a new database, and deletes the log
// it finds beside it: here the only copy of the rows.
TEST(ExportFailure, MissingOrEmptyDatabaseBesideALogChangesNothing) {
    temp_dir source;
    make_wal_database(source / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES ('only in the log');");
    const std::string wal = read_file(source / "111.db-wal");
    // A rollback journal's header and a page, as a writer that crashed mid-transaction leaves it.
    const std::string journal = "\xD9\xD5\x05\xF9\x20\xA1\x63\xD7" + std::string(1024, '\x5A');
    struct log_case {
        const char* name;
        bool database_empty;  // an empty 111.db, or none
        const char* log;
        const std::string& content;
    } const cases[] = {
        {"an empty database beside its -wal", true, "111.db-wal", wal},
        {"no database beside a -wal", false, "111.db-wal", wal},
        {"an empty database beside a hot -journal", true, "111.db-journal", journal},
        {"no database beside a hot -journal", false, "111.db-journal", journal},
    };
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        if (c.database_empty) write_file(dir / "111.db", "");
        write_file(dir / c.log, c.content);
        expect_failure(run_litedump(dir), {"111.db", c.database_empty ? "is empty" : "does not exist", c.log,
                                           std::to_string(c.content.size()) + " bytes", "nothing was changed"});
        EXPECT_EQ(bytes_of(dir / c.log), std::optional<std::string>(c.content)) << "the log changed or went";
        EXPECT_EQ(fs::exists(dir / "111.db"), c.database_empty);
        EXPECT_FALSE(fs::exists(dir / "output.sql"));
    }
}

TEST(ExportFailure, ReportCarriesTheSystemsReasonForAFileTheLibraryCannotOpen) {
    temp_dir dir;
    make_wal_database(dir / "111.db", "CREATE TABLE t (x);", false);
    fs::create_directory(dir / "111.db-wal");
    const run_result result = run_litedump(dir);
    expect_failure(result, {"111.db", "unable to open database file ("});
    if (!windows_target()) {
        EXPECT_NE(result.err.find("(Is a directory)"), std::string::npos) << result.err;
    }
}

TEST(ExportFailure, BadValueAfterTheScriptWentToTheFileKeepsTheTablesBeforeIt) {
    temp_dir dir;
    // The first table, about 2.5 MB, goes to the file before the failing one begins: the cut
    // back then keeps what is on the file and drops the start of the failing table from the buffer.
    run_sql(dir / "111.db",
            "CREATE TABLE first (x TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
            " INSERT INTO first SELECT printf('%030d', i) FROM n;"
            "CREATE TABLE second (x TEXT); INSERT INTO second VALUES ('fine'), (CAST(X'41FF' AS TEXT));");
    std::string expected = "CREATE TABLE first (x TEXT);\n";
    for (int i = 1; i <= 40000; ++i) {
        char row[80];
        std::snprintf(row, sizeof row, "INSERT INTO first VALUES ('%030d');\n", i);
        expected += row;
    }
    expect_failure(run_litedump(dir), {"table \"second\"", "row 2", "not valid UTF-8"});
    const std::string left = read_file(dir / "output.sql");
    EXPECT_EQ(left.size(), lines(expected).size());
    EXPECT_TRUE(left == lines(expected)) << "the script is not the first table, whole";
}

// The program started in `dir` by fork and exec, so that the test can signal it and watch it.
class running_program {
public:
    // Its standard error goes to `stderr_fd` when given, otherwise to a file that err() reads.
    // `ignored` is a signal it starts with ignored, as nohup starts a program with SIGHUP.
    // `setup` is shell commands run first, as for run_litedump.
    explicit running_program(const fs::path& dir, int stderr_fd = -1, int ignored = 0, const std::string& setup = "")
        : err_(dir.string() + ".err") {
        std::string command = setup + "cd '" + dir.string() + "' && exec " + program_command();
        if (stderr_fd < 0) command += " 2>'" + err_ + "'";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Core dumps allowed, as on a machine that keeps them: a stop must not write one.
            const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
            if (stderr_fd >= 0) ::dup2(stderr_fd, 2);
            if (ignored != 0) ::signal(ignored, SIG_IGN);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("cannot fork");
    }
    ~running_program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        fs::remove(err_);
    }
    pid_t pid() const { return pid_; }
    // Waits for the program to end; its wait status.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    // Waits for the program to end within `within`: its wait status, or none when it was still
    // running then, and was killed, so that a test of a stop that does not come fails, not hangs.
    std::optional<int> wait_within(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return status;
            }
            if (ended < 0 && errno != EINTR) return std::nullopt;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                wait();
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Polls until `reached()` holds: false when the program ended first or 30 seconds passed.
    template <class State>
    bool wait_until(State&& reached) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!reached()) {
            if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Where the kernel has it waiting ("pipe_write", "wait_for_partner", ...), empty when running.
    std::string wait_channel() const { return read_file("/proc/" + std::to_string(pid_) + "/wchan"); }
    // True when it has `file` open (through its own descriptors, as /proc shows them).
    bool has_open(const fs::path& file) const {
        std::error_code error;
        const fs::path wanted = fs::weakly_canonical(file, error);
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
            const fs::path target = fs::read_symlink(entry.path(), error);
            if (!error && target == wanted) return true;
        }
        return false;
    }
    // True when a stop signal holds it (state T in /proc).
    bool stopped() const {
        const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }
    std::string err() const { return read_file(err_); }

private:
    // Not yet ended, though perhaps a zombie not yet waited for.
    bool running() const {
        const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t end = stat.rfind(')');
        return pid_ > 0 && end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
    }

    pid_t pid_ = -1;
    std::string err_;
};

TEST(ExportInterrupted, EachRequestToStopEndsTheRunWithWholeTablesAndAReport) {
    // Under Wine a SIGINT to the program is the console's Ctrl+C event, which a Windows
    // program gets on a thread of its own and which ends it with status 1.
    temp_dir source;
    // About 37 MB of statements in the second table: far more than is written between the
    // moment the test sees its start and the moment it stops the program.
    run_sql(source / "111.db",
            "CREATE TABLE first (x TEXT); INSERT INTO first VALUES ('kept');"
            "CREATE TABLE second (a INTEGER, b INTEGER, c INTEGER, d INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
            " INSERT INTO second SELECT i, i * 2, i * 3, i * 4 FROM n;"
            "CREATE TABLE third (x); INSERT INTO third VALUES (1);");
    const std::string first_table = lines("CREATE TABLE first (x TEXT);\nINSERT INTO first VALUES ('kept');\n");
    struct signal_case {
        int signal_number;
        const char* name;
        bool ignored;  // the program was started with the signal ignored, and must go on
    } const cases[] = {
        {SIGINT, "SIGINT", false},  {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false},
        {SIGXCPU, "SIGXCPU", false}, {SIGHUP, "SIGHUP", true}};
    for (const signal_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.ignored ? ", ignored" : ""));
        if (windows_target() && (c.signal_number != SIGINT || c.ignored)) continue;
        temp_dir dir;
        fs::copy_file(source / "111.db", dir / "111.db");
        running_program program(dir.path(), -1, c.ignored ? c.signal_number : 0);
        // Once the second table has begun to reach the file, the program is stopped, sent the
        // request, and let go on: it sees the request at its next row.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (fs::file_size(dir / "output.sql", error) < (2u << 20) || error) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the script never grew";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
        ASSERT_EQ(::kill(program.pid(), c.signal_number), 0);
        ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
        const int status = program.wait();
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
            EXPECT_EQ(program.err(), "");
            const std::string script = read_file(dir / "output.sql");
            const std::string end = lines("CREATE TABLE third (x VARCHAR(255));\nINSERT INTO third VALUES (1);\n");
            EXPECT_TRUE(script.size() > end.size() && script.compare(script.size() - end.size(), end.size(), end) == 0)
                << "the script does not end with the last table";
            continue;
        }
        const std::string err = program.err();
        if (windows_target()) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
            EXPECT_EQ(err.rfind("litedump: 111.db: table \"second\": interrupted by Ctrl+C at row ", 0), 0u) << err;
        } else {
            // Ended by the same signal, after the report, so that a calling shell knows; and
            // without a core dump (SIGXCPU's default), which would hold the database's rows.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "wait status " << status;
            EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "a core was dumped";
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
            }
            EXPECT_EQ(err.rfind("litedump: 111.db: table \"second\": interrupted by " + std::string(c.name) + " at row ", 0),
                      0u)
                << err;
        }
        EXPECT_EQ(read_file(dir / "output.sql"), first_table);
    }
}

// A second request to stop, of another kind, that comes while the report of the first is being
// written: the program still ends by the signal its report names.
TEST(ExportInterrupted, ASecondRequestChangesNeitherTheReportNorTheEnd) {
    if (windows_target()) GTEST_SKIP() << "POSIX pipes and signals";
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE t (a INTEGER, b INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
            " INSERT INTO t SELECT i, i * 2 FROM n;");
    // A report pipe already full, so that writing the report blocks until the test reads.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::fcntl(report[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    while (::write(report[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(::fcntl(report[1], F_SETFL, 0), 0);
    running_program program(dir.path(), report[1]);
    ::close(report[1]);
    ASSERT_TRUE(program.wait_until([&] {
        std::error_code error;
        return fs::file_size(dir / "output.sql", error) >= (1u << 20) && !error;
    })) << "the script never grew";
    ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
    ASSERT_TRUE(program.wait_until([&] { return program.wait_channel().find("pipe_write") != std::string::npos; }))
        << "the report was never written";
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    std::string written;
    char chunk[65536];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) written.append(chunk, static_cast<std::size_t>(got));
    ::close(report[0]);
    const int status = program.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    EXPECT_NE(written.find("interrupted by SIGINT"), std::string::npos) << written.substr(written.find_last_of('f') + 1);
}

TEST(ExportFailure, ClosedPipeForTheReportEndsWithStatusOne) {
    if (windows_target()) GTEST_SKIP() << "POSIX pipes and signals";
    temp_dir dir;
    write_file(dir / "111.db", "not a database at all");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);  // nobody reads the report
    running_program program(dir.path(), pipe_ends[1]);
    ::close(pipe_ends[1]);
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
}

TEST(ExportFailure, OutOfMemoryIsReportedWithItsContextAndKeepsWholeTables) {
#if LITEDUMP_PROGRAM_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory does not fit an address space limit";
#endif
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "an emulator's memory is not the program's";
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE first (x); INSERT INTO first VALUES (1);"
            "CREATE TABLE huge (b BLOB); INSERT INTO huge VALUES (zeroblob(300000000));"
            "CREATE TABLE last (x); INSERT INTO last VALUES (2);");
    const std::string first_table = "CREATE TABLE first (x VARCHAR(255));\nINSERT INTO first VALUES (1);\n";
    // Address space limits in KiB, from about what the program needs to start to room for all
    // but the 300 MB value: memory runs out at each step of the run, the program's own
    // allocations and the library's.
    for (const int limit : {7000, 7500, 8000, 8500, 9000, 10000, 12000, 16000, 50000, 200000}) {
        SCOPED_TRACE(limit);
        write_file(dir / "output.sql", "previous");
        const run_result result = run_litedump(dir, "", "ulimit -v " + std::to_string(limit) + "; ");
        if (result.status == 127) continue;  // too little for the loader to start it
        expect_failure(result, {"out of memory"});
        EXPECT_EQ(result.err.find("bad_alloc"), std::string::npos) << result.err;
        const std::string left = read_file(dir / "output.sql");
        EXPECT_TRUE(left == "previous" || left == "" || left == first_table) << "not whole tables: " << left;
        if (limit >= 16000) {
            EXPECT_NE(result.err.find("111.db: table \"huge\": cannot read its rows: row 1: out of memory"),
                      std::string::npos) << result.err;
            EXPECT_EQ(left, first_table);
        }
    }
}

}  // namespace

namespace {

// What the run must never do, whatever fails: change the database or its -wal, or leave a
// script that is neither the old one nor whole tables. Afterwards the rows must still arrive.
struct guarded_case {
    const char* name;
    bool wal;            // a WAL database with its rows only in its -wal, or a rollback one
    const char* script;  // what output.sql is: "old" (a file), or the name it links to
    bool no_database = false;  // the -wal alone, its database file lost: the run must fail
};

const guarded_case guarded_cases[] = {
    {"an old script", true, "old"},
    {"a link to the database", true, "111.db"},
    {"a link to its -wal", true, "111.db-wal"},
    {"a dangling link to the journal of a rollback database", false, "111.db-journal"},
    {"no database beside its -wal", true, "old", true},
};

const char* const guarded_sql = "CREATE TABLE t (x); INSERT INTO t VALUES ('kept');";
const char* const guarded_script = "CREATE TABLE t (x VARCHAR(255));\nINSERT INTO t VALUES ('kept');\n";

void make_guarded_case(const temp_dir& dir, const guarded_case& c) {
    if (c.wal) {
        make_wal_database(dir / "111.db", guarded_sql);
    } else {
        run_sql(dir / "111.db", guarded_sql);
    }
    if (c.no_database) fs::remove(dir / "111.db");
    if (std::string(c.script) == "old") {
        write_file(dir / "output.sql", "old");
    } else {
        fs::create_symlink(c.script, dir / "output.sql");
    }
}

// Checks what a run in a directory made by make_guarded_case left, then that a run without the
// script's link exports every row.
void expect_guarded(const temp_dir& dir, const guarded_case& c, const run_result& result,
                    const std::optional<std::string>& database, const std::optional<std::string>& log) {
    EXPECT_TRUE(bytes_of(dir / "111.db") == database) << "the database file changed";
    EXPECT_TRUE(bytes_of(dir / "111.db-wal") == log) << "the -wal changed, went or came";
    const std::optional<std::string> journal = bytes_of(dir / "111.db-journal");
    EXPECT_TRUE(!journal || journal->empty()) << "a journal with bytes was left";
    if (c.no_database) {
        EXPECT_EQ(result.status, 1) << "a database that is only its -wal was exported";
        EXPECT_EQ(bytes_of(dir / "output.sql"), std::optional<std::string>("old"));
        return;
    }
    if (std::string(c.script) == "old") {
        if (result.status == 0) {
            EXPECT_EQ(read_file(dir / "output.sql"), guarded_script);
        } else {
            const std::optional<std::string> left = bytes_of(dir / "output.sql");
            EXPECT_TRUE(!left || *left == "old" || *left == "" || *left == guarded_script) << "not whole tables";
        }
    } else {
        EXPECT_EQ(result.status, 1) << "a script that is one of the library's files was written: " << result.err;
    }
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), result.status == 0 ? 0 : 1) << result.err;
    fs::remove(dir / "output.sql");
    const run_result again = run_litedump(dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir / "output.sql"), guarded_script) << "rows were lost";
}

}  // namespace

#ifdef LITEDUMP_FAILING_CALLS_LIBRARY
// One system call on the run's files fails with an I/O error, at every place in turn where the
// program, its C++ library or the database library makes one: the guards that keep the
// database from being overwritten must hold whichever it is.
TEST(ExportFailingCall, NoSingleFailedCallDestroysTheDatabaseOrItsLog) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    // The sanitizers' runtime would otherwise insist on coming first among the preloaded libraries.
    const std::string preload = "export LD_PRELOAD='" LITEDUMP_FAILING_CALLS_LIBRARY
                                "' ASAN_OPTIONS=verify_asan_link_order=0 LITEDUMP_FAIL_CALLS=";
    for (const guarded_case& c : guarded_cases) {
        for (const char* calls : {"stat", "lstat", "fstat", "open", "read", "readlink"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", failing " << calls);
            long count = 0;
            {
                temp_dir dir;
                make_guarded_case(dir, c);
                const std::string count_file = dir.path().string() + ".count";
                run_litedump(dir, "", preload + calls + " LITEDUMP_COUNT_TO='" + count_file + "'; ");
                count = std::stol(read_file(count_file));
                fs::remove(count_file);
            }
            // That call alone, and every call from it on, as on a disk that stops answering.
            for (const bool onward : {false, true}) {
                for (long at = 1; at <= count; ++at) {
                    SCOPED_TRACE(testing::Message() << "call " << at << " of " << count << (onward ? " and on" : ""));
                    temp_dir dir;
                    make_guarded_case(dir, c);
                    const std::optional<std::string> database = bytes_of(dir / "111.db"),
                                                     log = bytes_of(dir / "111.db-wal");
                    const run_result result = run_litedump(dir, "", preload + calls + " LITEDUMP_FAIL_AT=" +
                                                                        std::to_string(at) +
                                                                        (onward ? " LITEDUMP_FAIL_ONWARD=1" : "") + "; ");
                    expect_guarded(dir, c, result, database, log);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST(ExportFailingCall, AFailedReadIsReportedWithTheSystemsReason) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string preload = "export LD_PRELOAD='" LITEDUMP_FAILING_CALLS_LIBRARY
                                "' ASAN_OPTIONS=verify_asan_link_order=0 LITEDUMP_FAIL_CALLS=read LITEDUMP_FAIL_AT=";
    // The first read is the program's own look at the header; later ones are the library's.
    expect_failure(run_litedump(dir, "", preload + "1; "), {"cannot read 111.db: Input/output error"});
    // Each of the library's reads in turn: whatever it makes of the failure (a disk I/O error,
    // a malformed file), the report names the system's reason.
    const std::string count_file = dir.path().string() + ".count";
    run_litedump(dir, "", preload + "0 LITEDUMP_COUNT_TO='" + count_file + "'; ");
    const long count = std::stol(read_file(count_file));
    fs::remove(count_file);
    EXPECT_GE(count, 3);
    for (long at = 2; at <= count; ++at) {
        SCOPED_TRACE(at);
        const run_result result = run_litedump(dir, "", preload + std::to_string(at) + "; ");
        expect_failure(result, {"111.db", "Input/output error"});
    }
}
// The shell commands that preload the failing-call library with `settings` ("LITEDUMP_FAIL_AT=1 ...").
std::string with_failing_calls(const std::string& settings) {
    // The sanitizers' runtime would otherwise insist on coming first among the preloaded libraries.
    return "export LD_PRELOAD='" LITEDUMP_FAILING_CALLS_LIBRARY "' ASAN_OPTIONS=verify_asan_link_order=0 " + settings + "; ";
}

// The database is replaced by a pipe that a writer holds open and never writes to, after the
// program found a regular file there and before it reads the header: it must see the pipe and
// say so, not wait for bytes that never come.
TEST(ExportFailingCall, ADatabaseSwappedForAPipeBeforeItsHeaderIsReadIsRefused) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    // The program's first open of a file of the run is that of the header.
    running_program program(dir.path(), -1, 0, with_failing_calls("LITEDUMP_FAIL_CALLS=open LITEDUMP_STOP_AT=1"));
    ASSERT_TRUE(program.wait_until([&] { return program.stopped(); })) << "the program never came to its first open";
    fs::rename(dir / "111.db", dir / "moved.db");
    ASSERT_EQ(::mkfifo((dir / "111.db").c_str(), 0600), 0);
    const int writer = ::open((dir / "111.db").c_str(), O_RDWR);  // a writer, without waiting for a reader
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
    const std::optional<int> status = program.wait_within(std::chrono::seconds(10));
    ::close(writer);
    ASSERT_TRUE(status.has_value()) << "the program hung on the pipe, and was killed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_EQ(program.err(), "litedump: cannot export 111.db: it is a pipe, not a database file; nothing was changed\n");
    EXPECT_FALSE(fs::exists(dir / "output.sql"));
}

// A read of the header cut short by a signal again and again (here every read of the database
// fails with EINTR) ends on a request to stop.
TEST(ExportFailingCall, AHeaderReadCutShortEndsOnARequestToStop) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    running_program program(dir.path(), -1, 0,
                            with_failing_calls("LITEDUMP_FAIL_CALLS=read LITEDUMP_FAIL_AT=1 LITEDUMP_FAIL_ONWARD=1 "
                                               "LITEDUMP_FAIL_ERRNO=" + std::to_string(EINTR)));
    ASSERT_TRUE(program.wait_until([&] { return program.has_open(dir / "111.db"); })) << "the program never opened 111.db";
    ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
    const std::optional<int> status = program.wait_within(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "the stop did not end the read, and the program was killed";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "wait status " << *status;
    EXPECT_EQ(program.err(), "litedump: cannot read 111.db: interrupted by SIGINT\n");
}

// The first look at a script this run has just created fails: the run must not leave a new
// empty file behind a report that says nothing was changed. It removes the file when it can
// still tell it is its own; when every look fails, it says what it left.
TEST(ExportFailingCall, AFailedLookAtANewScriptRemovesItOrSaysItIsLeft) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string fstat_of_the_script = "LITEDUMP_FAIL_CALLS=fstat LITEDUMP_FAIL_NAME=output.sql LITEDUMP_FAIL_AT=1";
    expect_failure(run_litedump(dir, "", with_failing_calls(fstat_of_the_script)),
                   {"cannot inspect output.sql: Input/output error; nothing was changed"});
    EXPECT_FALSE(fs::exists(dir / "output.sql"));
    expect_failure(run_litedump(dir, "", with_failing_calls(fstat_of_the_script + " LITEDUMP_FAIL_ONWARD=1")),
                   {"cannot inspect output.sql: Input/output error; output.sql was created by this run, empty, and is left"});
    EXPECT_EQ(bytes_of(dir / "output.sql"), std::optional<std::string>(""));
}

// A script refused as one of the library's files, which this run created (the journal, through
// a dangling link), goes again only while it is still the file under that name: here it is
// renamed just before the run removes it, and another file put in its place, which must stay.
TEST(ExportFailingCall, ARefusedScriptIsNotRemovedWhenAnotherFileTookItsName) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", guarded_sql);
    fs::create_symlink("111.db-journal", dir / "output.sql");
    // The run's last look at the created file's descriptor is the one before it removes the file.
    const std::string looks = "LITEDUMP_FAIL_CALLS=fstat LITEDUMP_FAIL_NAME=-journal";
    const std::string count_file = dir.path().string() + ".count";
    expect_failure(run_litedump(dir, "", with_failing_calls(looks + " LITEDUMP_COUNT_TO='" + count_file + "'")),
                   {"output.sql", "same file as", "111.db-journal"});
    const long count = std::stol(read_file(count_file));
    fs::remove(count_file);
    ASSERT_FALSE(fs::exists(dir / "111.db-journal")) << "the created journal was not removed";
    ASSERT_GE(count, 1);

    running_program program(dir.path(), -1, 0,
                            with_failing_calls(looks + " LITEDUMP_STOP_AT=" + std::to_string(count)));
    ASSERT_TRUE(program.wait_until([&] { return program.stopped(); })) << "the program never came to that look";
    fs::rename(dir / "111.db-journal", dir / "moved-journal");
    write_file(dir / "111.db-journal", "another process's");
    ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
    const std::optional<int> status = program.wait_within(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_NE(program.err().find("same file as"), std::string::npos) << program.err();
    EXPECT_EQ(bytes_of(dir / "111.db-journal"), std::optional<std::string>("another process's"))
        << "the file now under the created file's name was removed";
}

// A close of the script that fails (a network file system reports a late write error there)
// fails the run: the script may not be what was written.
TEST(ExportFailingCall, AFailedCloseOfTheScriptFailsTheRun) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    expect_failure(run_litedump(dir, "", with_failing_calls("LITEDUMP_FAIL_CALLS=close LITEDUMP_FAIL_NAME=output.sql "
                                                            "LITEDUMP_FAIL_AT=1")),
                   {"cannot close output.sql: Input/output error"});
}

// The library creates a WAL database's -shm, and when that fails opens it as it is, which finds
// none: the report must not give the second try's "No such file or directory" as the reason.
TEST(ExportFailingCall, AFailedCreateOfTheShmIsNotReportedAsAMissingFile) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    temp_dir dir;
    make_wal_database(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    fs::remove(dir / "111.db-shm");
    const run_result result = run_litedump(
        dir, "", "export LD_PRELOAD='" LITEDUMP_FAILING_CALLS_LIBRARY "' ASAN_OPTIONS=verify_asan_link_order=0 "
                 "LITEDUMP_FAIL_CALLS=open LITEDUMP_FAIL_NAME=-shm LITEDUMP_FAIL_AT=1; ");
    expect_failure(result, {"111.db", "unable to open database file"});
    EXPECT_EQ(result.err.find("No such file or directory"), std::string::npos) << result.err;
}
#endif

// The working folder is renamed while the run waits for another process's lock: the names the
// library gave the files then name nothing, and the guards must still know the files.
TEST(ExportFailure, FolderRenamedDuringTheRunDestroysNothing) {
    if (windows_target()) GTEST_SKIP() << "Windows renames no folder with open files in it; only Wine would";
    for (const guarded_case& c : guarded_cases) {
        if (c.no_database) continue;
        SCOPED_TRACE(c.name);
        temp_dir parent;
        fs::create_directory(parent / "before");
        const fs::path before = parent / "before", after = parent / "after";
        {
            temp_dir scratch;
            make_guarded_case(scratch, c);
            for (const auto& entry : fs::directory_iterator(scratch.path())) {
                fs::rename(entry.path(), before / entry.path().filename());
            }
        }
        std::optional<std::string> database = bytes_of(before / "111.db"), log = bytes_of(before / "111.db-wal");
        std::optional<int> status;
        std::string err;
        {
            exclusive_lock lock(before / "111.db", exclusive_lock::readers_too);
            running_program program(before);
            // Renamed once the program has the database open and sleeps in its wait for the lock.
            ASSERT_TRUE(program.wait_until([&] {
                return program.has_open(before / "111.db") && program.wait_channel().find("sleep") != std::string::npos;
            })) << "the program never waited for the lock; it said: " << program.err();
            fs::rename(before, after);
            lock.release();
            status = program.wait_within(std::chrono::seconds(30));
            err = program.err();
        }
        ASSERT_TRUE(status.has_value()) << "the program did not end, and was killed";
        EXPECT_TRUE(bytes_of(after / "111.db") == database) << "the database file changed";
        if (c.wal) {
            EXPECT_TRUE(bytes_of(after / "111.db-wal") == log) << "the -wal changed";
        }
        if (std::string(c.script) != "old") {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status << ": " << err;
        }
        // Checked again in the renamed folder, where the rows must still arrive.
        fs::create_directory(before);
        fs::remove(after / "output.sql");
        const run_result again = run_litedump(after);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_file(after / "output.sql"), guarded_script) << "rows were lost";
        const std::optional<std::string> journal = bytes_of(after / "111.db-journal");
        EXPECT_TRUE(!journal || journal->empty()) << "a journal with bytes was left";
        fs::remove_all(after);
    }
}

// A log that another connection has: the script linked to it is refused, and since this run
// did not create it, it is left as it is, also when it is empty.
TEST(ExportFailure, ScriptLinkedToAnotherConnectionsLogLeavesIt) {
    if (windows_target()) GTEST_SKIP() << "POSIX links";
    struct log_case {
        const char* name;
        const char* log;
        const char* sql;  // run by the connection that keeps the database open
    } const cases[] = {
        {"a persistent journal", "111.db-journal",
         "PRAGMA journal_mode = PERSIST; CREATE TABLE t (x); INSERT INTO t VALUES (1);"},
        {"an empty -wal", "111.db-wal",
         "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1); PRAGMA wal_checkpoint(TRUNCATE);"},
    };
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "111.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        const std::optional<std::string> log = bytes_of(dir / c.log);
        ASSERT_TRUE(log.has_value()) << "no log was made";
        fs::create_symlink(c.log, dir / "output.sql");
        expect_failure(run_litedump(dir), {"output.sql", "same file as", c.log, "nothing was changed"});
        EXPECT_EQ(bytes_of(dir / c.log), log) << "another connection's log was changed or removed";
        sqlite3_close(other);
    }
}

// The library keeps its logs beside the file a link leads to, also when the link dangles; files
// that are only named like a log are no log.
TEST(ExportFailure, MissingDatabaseBehindALinkBesideItsLogChangesNothing) {
    if (windows_target()) GTEST_SKIP() << "the library keeps its files beside the link itself there";
    temp_dir source;
    make_wal_database(source / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES ('only in the log');");
    const std::string wal = read_file(source / "111.db-wal");
    struct linked_case {
        const char* name;
        bool empty_target;  // the link leads to an empty file, or to none
    } const cases[] = {{"a dangling link", false}, {"a link to an empty file", true}};
    for (const linked_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        fs::create_directory(dir / "real");
        fs::create_directory(dir / "run");
        if (c.empty_target) write_file(dir / "real/111.db", "");
        write_file(dir / "real/111.db-wal", wal);
        fs::create_symlink("../real/111.db", dir / "run/111.db");
        expect_failure(run_litedump(dir / "run"), {"111.db", "real/111.db-wal", "nothing was changed"});
        EXPECT_EQ(bytes_of(dir / "real/111.db-wal"), std::optional<std::string>(wal)) << "the log changed or went";
        EXPECT_EQ(fs::exists(dir / "real/111.db"), c.empty_target);
        EXPECT_FALSE(fs::exists(dir / "run/output.sql"));
    }
    // Look-alikes of the logs beside a missing database: the run goes on and leaves them be.
    // A log's suffix alone, as a name, is one too.
    const std::vector<std::vector<const char*>> look_alikes = {
        {"111.db-walrus", "111.dbx-wal", "111.db-journal.bak", "x111.db-wal"},
        {"-wal"},
    };
    for (const std::vector<const char*>& names : look_alikes) {
        SCOPED_TRACE(names.front());
        temp_dir dir;
        for (const char* name : names) write_file(dir / name, wal);
        expect_success(run_litedump(dir));
        EXPECT_EQ(read_file(dir / "output.sql"), "");
        for (const char* name : names) EXPECT_EQ(bytes_of(dir / name), std::optional<std::string>(wal)) << name;
    }
}

// Sends SIGINT to the running program and expects it to end by that signal within `within`,
// after a report that holds `report`; returns the report.
std::string expect_stopped_by_sigint(running_program& program, std::chrono::seconds within, const std::string& report) {
    if (::kill(program.pid(), SIGINT) != 0) {
        ADD_FAILURE() << "cannot signal the program";  // which the running_program then kills
        return {};
    }
    const std::optional<int> status = program.wait_within(within);
    const std::string err = program.err();
    if (!status) {
        ADD_FAILURE() << "the program was still running " << within.count() << " s after the stop, and was killed; it said: "
                      << err;
        return err;
    }
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "wait status " << *status;
    EXPECT_NE(err.find(report), std::string::npos) << err;
    return err;
}

// A pipe as the script: a write or an open that blocks ends on a request to stop, and a
// failure does not try to cut a pipe back.
TEST(ExportInterrupted, ARunBlockedOnAPipeEndsOnARequestToStop) {
    if (windows_target()) GTEST_SKIP() << "a FIFO is a Unix pipe, whose blocked write Wine cannot cancel: "
                                          "AWindowsWriteBlockedOnAPipeEndsOnCtrlC is the Windows build's";
    temp_dir source;
    run_sql(source / "111.db",
            "CREATE TABLE t (x TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
            " INSERT INTO t SELECT printf('%050d', i) FROM n;");
    for (const bool reader_stops : {false, true}) {
        SCOPED_TRACE(reader_stops ? "a reader that stops reading" : "nobody opens the pipe");
        temp_dir dir;
        fs::copy_file(source / "111.db", dir / "111.db");
        ASSERT_EQ(::mkfifo((dir / "output.sql").c_str(), 0600), 0);
        int reader = -1;
        running_program program(dir.path());
        if (reader_stops) {
            reader = ::open((dir / "output.sql").c_str(), O_RDONLY);  // and never reads
            ASSERT_GE(reader, 0);
        }
        // Stopped only once blocked: in the open that waits for a reader, or in a write to the
        // full pipe (pipe_write, anon_pipe_write in newer kernels).
        const std::string blocked_in = reader_stops ? "pipe_write" : "wait_for_partner";
        ASSERT_TRUE(program.wait_until([&] { return program.wait_channel().find(blocked_in) != std::string::npos; }))
            << "the program never blocked in " << blocked_in << "; it said: " << program.err();
        const std::string err = expect_stopped_by_sigint(program, std::chrono::seconds(3),
                                                         reader_stops ? "cannot write output.sql: interrupted by SIGINT"
                                                                      : "cannot create output.sql: interrupted by SIGINT");
        EXPECT_EQ(err.find("cut back"), std::string::npos) << err;
        if (reader >= 0) ::close(reader);
    }
}

TEST(ExportFailure, APipeAsTheScriptIsNotCutBack) {
    if (windows_target()) GTEST_SKIP() << "POSIX pipes";
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE first (x); INSERT INTO first VALUES (1);"
            "CREATE TABLE second (x TEXT); INSERT INTO second VALUES ('fine'), (CAST(X'41FF' AS TEXT));");
    ASSERT_EQ(::mkfifo((dir / "output.sql").c_str(), 0600), 0);
    // The test's own reader, there before the program opens the pipe; what the program writes
    // fits in the pipe, so it is all there to read once the program has ended.
    const int reader = ::open((dir / "output.sql").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const run_result result = run_litedump(dir);
    std::string read;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    expect_failure(result, {"table \"second\"", "row 2", "not valid UTF-8"});
    EXPECT_EQ(result.err.find("cut back"), std::string::npos) << result.err;
    // What reached the pipe before the failure, from its start: here the first table whole.
    EXPECT_EQ(read.rfind("CREATE TABLE first (x VARCHAR(255));\nINSERT INTO first VALUES (1);\n", 0), 0u) << read;
}

TEST(ExportInterrupted, AWaitForALockEndsAtOnceOnARequestToStop) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x);");
    database_lock lock(dir.path());
    running_program program(dir.path());
    const pid_t waiting = wait_for_the_program_to_wait_for_a_lock(dir, lock.holder(), [&] { return has_ended(program.pid()); });
    ASSERT_NE(waiting, 0) << "the program was never seen waiting for the lock: " << program.err();
    // Under Wine a SIGINT to the program is the console's Ctrl+C, which ends it with status 1.
    ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
    const auto sent = std::chrono::steady_clock::now();
    const auto ended = seen_ending(program.pid(), std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the program did not end on the request to stop";  // it is then killed
    const int status = program.wait();
    // At once: well within the busy timeout of 5 s, which would end the wait anyway.
    EXPECT_LT(*ended - sent, std::chrono::seconds(2));
    const std::string err = program.err();
    if (windows_target()) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    }
    const std::string report = "111.db: cannot read its text encoding: interrupted by " +
                               std::string(windows_target() ? "Ctrl+C" : "SIGINT") + " while the database was locked";
    EXPECT_NE(err.find(report), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "output.sql"));
}

// Ctrl+C ends a write that blocks on a pipe nobody reads: on Windows the console handler's
// thread cancels it. Under Wine the script can only be a Unix FIFO, whose blocked write Wine's
// CancelSynchronousIo does not find, so this runs the program's own file and stop code on a
// Windows pipe (tests/windows_blocked_write.cpp), whose write Wine can cancel.
TEST(ExportInterrupted, AWindowsWriteBlockedOnAPipeEndsOnCtrlC) {
    if (!windows_target()) GTEST_SKIP() << "the Windows build's; ARunBlockedOnAPipeEndsOnARequestToStop is this build's";
    const char* const command = std::getenv("LITEDUMP_BLOCKED_WRITE_COMMAND");
    ASSERT_NE(command, nullptr) << "LITEDUMP_BLOCKED_WRITE_COMMAND names no program";
    temp_dir dir;
    const fs::path err = dir / "err";
    helper_program writer(dir.path(), std::string(command) + " 2>'" + err.string() + "'");
    ASSERT_TRUE(writer.read_until("blocked", std::chrono::seconds(60))) << "the write was never seen blocked: " << writer.said();
    ASSERT_EQ(::kill(writer.pid(), SIGINT), 0);
    const auto sent = std::chrono::steady_clock::now();
    const auto ended = seen_ending(writer.pid(), std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "Ctrl+C did not end the blocked write";  // it is then killed
    const int status = writer.end(std::chrono::seconds(0));
    EXPECT_LT(*ended - sent, std::chrono::seconds(2));
    // Status 1: the write failed as interrupted, with the report a run gives.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const std::string report = read_file(err);
    EXPECT_EQ(report.rfind("windows_blocked_write: cannot write \\\\.\\pipe\\litedump-blocked-write-", 0), 0u) << report;
    EXPECT_NE(report.find(": interrupted by Ctrl+C"), std::string::npos) << report;
}

// The Windows program under Wine, as root, in a folder on a read-only mount: Wine gives a Unix
// permission no meaning for root, and as another user it would need a Wine server and prefix of
// that user's. Wine marks no volume read-only and refuses the -shm with "access denied", and the
// library's report then carries the code of a later call ("Invalid handle" here), so the report
// is checked for the failure and that it blames no missing file.
void expect_a_read_only_folder_reported_by_the_windows_program() {
    small_filesystem disk;
    if (!disk.mounted()) GTEST_SKIP() << "a read-only mount needs root";
    make_wal_database(disk.path() / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    fs::remove(disk.path() / "111.db-shm");
    ASSERT_EQ(std::system(("mount -o remount,ro '" + disk.path().string() + "'").c_str()), 0);
    const run_result result = run_litedump(disk.path());
    expect_failure(result, {"111.db: cannot read its text encoding: unable to open database file"});
    for (const char* missing : {"not found", "cannot find"}) {
        EXPECT_EQ(result.err.find(missing), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(disk.path() / "111.db-shm"));
}

// A WAL database with its -wal but no -shm, in a folder that takes no new file: the library
// cannot make the -shm, and the report says that the folder is the cause, not a missing file.
TEST(ExportFailure, AWalDatabaseInAReadOnlyFolderSaysSo) {
    if (windows_target()) return expect_a_read_only_folder_reported_by_the_windows_program();
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "POSIX permissions, native run";
    temp_dir dir;
    fs::create_directory(dir / "data");
    make_wal_database(dir / "data/111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    fs::remove(dir / "data/111.db-shm");
    for (const char* name : {"111.db", "111.db-wal"}) {
        fs::permissions(dir / "data" / name, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                 ~fs::perms::others_exec);
    }
    fs::permissions(dir / "data", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Permissions do not bind the superuser: as root, the program runs as nobody.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string err_file = dir.path().string() + ".err";
    const std::string command = as + "sh -c \"cd '" + (dir / "data").string() + "' && exec " + program_command() +
                                "\" 2>'" + err_file + "' </dev/null";
    const int raw = std::system(command.c_str());
    const std::string err = read_file(err_file);
    fs::remove(err_file);
    fs::permissions(dir / "data", fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << err;
    EXPECT_NE(err.find("unable to open database file (its folder is read-only: "), std::string::npos) << err;
    EXPECT_EQ(err.find("No such file or directory"), std::string::npos) << err;
}

namespace {

// Holds the WAL index's read-mark locks of a WAL database (bytes 120 to 127 of its -shm), as a
// checkpointer does for a moment and a process stopped in a debugger for as long as it is
// stopped, while a connection of this process keeps the index valid. The locks belong to the
// open file, not to the process, so they stop the program and none of this process's own.
class wal_index_lock {
public:
    explicit wal_index_lock(const fs::path& database) {
        if (sqlite3_open(database.string().c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot read " + database.string());
        }
        fd_ = ::open((database.string() + "-shm").c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 120;
        lock.l_len = 8;
        if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("cannot lock the WAL index");
    }
    ~wal_index_lock() {
        if (fd_ >= 0) ::close(fd_);
        sqlite3_close(db_);
    }

private:
    sqlite3* db_ = nullptr;
    int fd_ = -1;
};

// The library retries a read on its own, without its busy handler, while the WAL index's read
// marks are locked (about 10 s, then "locking protocol"): the run keeps that wait to the busy
// timeout, ends it at once on a request to stop, and says what held it.
TEST(ExportLock, ALockedWalIndexIsWaitedForNoLongerThanTheBusyTimeout) {
    if (windows_target()) GTEST_SKIP() << "POSIX record locks on the WAL index";
    // The index is in the byte order of the machine that wrote it: a program of the other order
    // takes it for one to rebuild, which waits on the same locks and reports "database is locked".
    if (std::getenv("LITEDUMP_BIG_ENDIAN") != nullptr) GTEST_SKIP() << "a WAL index written in the other byte order";
    temp_dir dir;
    make_wal_database(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    {
        wal_index_lock lock(dir / "111.db");
        const auto start = std::chrono::steady_clock::now();
        const run_result result = run_litedump(dir);
        const auto waited = std::chrono::steady_clock::now() - start;
        expect_failure(result, {"111.db: cannot read its text encoding: the WAL index of 111.db is locked by another process"});
        EXPECT_GE(waited, std::chrono::milliseconds(4500));
        EXPECT_LT(waited, std::chrono::milliseconds(8000)) << "the library's own retries ran to their end";
        EXPECT_FALSE(fs::exists(dir / "output.sql"));
    }
    wal_index_lock lock(dir / "111.db");
    running_program program(dir.path());
    ASSERT_TRUE(program.wait_until([&] {
        return program.has_open(dir / "111.db-shm") && program.wait_channel().find("sleep") != std::string::npos;
    })) << "the program never waited for the WAL index";
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const auto sent = std::chrono::steady_clock::now();
    const int status = program.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    const std::string err = program.err();
    EXPECT_NE(err.find("111.db: cannot read its text encoding: interrupted by SIGTERM while the WAL index of 111.db was "
                       "locked by another process"),
              std::string::npos)
        << err;
}

// The database is renamed, and another put under its name, while the run waits for a lock,
// and the script is a link to the renamed one: the run knows the database by the file the
// library holds open, not by its name, and leaves it whole.
TEST(ExportFailure, DatabaseRenamedDuringTheRunIsKnownByTheFileItIs) {
    if (windows_target()) GTEST_SKIP() << "the library's open files cannot be renamed there";
    temp_dir dir;
    run_sql(dir / "111.db", guarded_sql);
    const std::optional<std::string> database = bytes_of(dir / "111.db");
    exclusive_lock lock(dir / "111.db");
    running_program program(dir.path());
    ASSERT_TRUE(program.wait_until([&] {
        return program.has_open(dir / "111.db") && program.wait_channel().find("sleep") != std::string::npos;
    })) << "the program never waited for the lock";
    fs::rename(dir / "111.db", dir / "moved.db");
    run_sql(dir / "111.db", "CREATE TABLE decoy (x);");
    fs::create_symlink("moved.db", dir / "output.sql");
    lock.release();
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const std::string err = program.err();
    EXPECT_NE(err.find("cannot write output.sql: it is the same file as "), std::string::npos) << err;
    EXPECT_NE(err.find("; nothing was changed"), std::string::npos) << err;
    EXPECT_TRUE(bytes_of(dir / "moved.db") == database) << "the database changed";
}

#ifdef LITEDUMP_FAILING_CALLS_LIBRARY
// Success means the script is on the disk: a failed flush of the script, or of the folder that
// got its new entry, fails the run like a failed write, and the script keeps whole tables.
TEST(ExportFailingCall, AFailedFlushToTheDiskFailsTheRun) {
    if (std::getenv("LITEDUMP_COMMAND") != nullptr) GTEST_SKIP() << "the library preloads into a native program only";
    const std::string preload = "export LD_PRELOAD='" LITEDUMP_FAILING_CALLS_LIBRARY
                                "' ASAN_OPTIONS=verify_asan_link_order=0 LITEDUMP_FAIL_CALLS=fsync,fdatasync ";
    struct flush_case {
        const char* name;
        bool script_exists;
        long fail_at;  // which flush fails: the script's, then the folder's when the run created the script
    } const cases[] = {{"the new script's", false, 1}, {"its folder's", false, 2}, {"an old script's", true, 1}};
    for (const flush_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        run_sql(dir / "111.db", guarded_sql);
        if (c.script_exists) write_file(dir / "output.sql", "old");
        const std::string count_file = dir.path().string() + ".count";
        expect_success(run_litedump(dir, "", preload + "LITEDUMP_COUNT_TO='" + count_file + "'; "));
        EXPECT_EQ(std::stol(read_file(count_file)), c.script_exists ? 1 : 2) << "flushes of the script and its folder";
        fs::remove(count_file);
        if (c.script_exists) {
            write_file(dir / "output.sql", "old");
        } else {
            fs::remove(dir / "output.sql");
        }
        const run_result result = run_litedump(dir, "", preload + "LITEDUMP_FAIL_AT=" + std::to_string(c.fail_at) + "; ");
        expect_failure(result, {"cannot write output.sql: Input/output error"});
        EXPECT_EQ(read_file(dir / "output.sql"), guarded_script);
    }
}
#endif

}  // namespace
