// End-to-end tests: the built program runs in a temporary directory on fixture databases,
// and the tests read what it leaves behind. They drive the program through the shell, so
// they run on POSIX hosts; LITEDUMP_COMMAND runs another build instead (for instance the
// Windows one under Wine), and LITEDUMP_WINDOWS=1 expects that build's CR LF line ends.

#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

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

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `arguments`, after the shell commands in `setup`.
run_result run_litedump(const temp_dir& dir, const std::string& arguments = "", const std::string& setup = "") {
    const std::string capture = dir.path().string() + ".capture";
    const std::string command = setup + "cd '" + dir.path().string() + "' && " + program_command() + " " +
                                arguments + " >'" + capture + ".out' 2>'" + capture + ".err' </dev/null";
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(capture + ".out");
    result.err = read_file(capture + ".err");
    fs::remove(capture + ".out");
    fs::remove(capture + ".err");
    return result;
}

void expect_success(const run_result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// A failure: status 1, nothing on standard output, one report on standard error that
// starts with the program's name and holds each of `fragments`.
void expect_failure(const run_result& result, std::initializer_list<std::string> fragments) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("litedump: ", 0), 0u) << result.err;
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

TEST(Export, TablesInSchemaOrderWithRowsInReadOrderAndNoViews) {
    temp_dir dir;
    run_sql(dir / "111.db", two_tables_sql);
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"), lines(two_tables_expected));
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

TEST(Export, LibraryTablesSuchAsSqliteSequenceAreExported) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE s (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
            "INSERT INTO s (v) VALUES ('x'), ('y');");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE s (id BIGINT AUTO_INCREMENT PRIMARY KEY, v TEXT);\n"
                    "INSERT INTO s VALUES (1, 'x');\n"
                    "INSERT INTO s VALUES (2, 'y');\n"
                    "CREATE TABLE sqlite_sequence (name VARCHAR(255), seq VARCHAR(255));\n"
                    "INSERT INTO sqlite_sequence VALUES ('s', 2);\n"));
}

TEST(Export, AwkwardNamesAreReadAndQuoted) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE \"it's a \"\"table\"\"\" (\"my col\" INTEGER, \"select\" TEXT, \"a`b\");"
            "INSERT INTO \"it's a \"\"table\"\"\" VALUES (1, 'x', 'y');"
            "CREATE TABLE \"order\" (\"group\" INTEGER);"
            "INSERT INTO \"order\" VALUES (7);");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE `it's a \"table\"` (`my col` BIGINT, `select` TEXT, `a``b` VARCHAR(255));\n"
                    "INSERT INTO `it's a \"table\"` VALUES (1, 'x', 'y');\n"
                    "CREATE TABLE `order` (`group` BIGINT);\n"
                    "INSERT INTO `order` VALUES (7);\n"));
}

TEST(Export, ValuesAreWrittenByTheirOwnKind) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE k (n INTEGER, d);"
            "INSERT INTO k VALUES ('abc', 1), (5, 'two'), (1e16, 0.0001),"
            " (-9223372036854775808, 9e999), ('it''s\\ \r\n' || char(0) || char(26), CAST(X'C3A9' AS TEXT));");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE k (n BIGINT, d VARCHAR(255));\n"
                    "INSERT INTO k VALUES ('abc', 1);\n"
                    "INSERT INTO k VALUES (5, 'two');\n"
                    "INSERT INTO k VALUES (10000000000000000, 0.0001);\n"
                    "INSERT INTO k VALUES (-9223372036854775808, 3.4028234663852886e+38);\n"
                    "INSERT INTO k VALUES ('it''s\\\\ \\r\n\\0\\Z', '\xC3\xA9');\n"));
}

TEST(Export, GeneratedColumnsAreListedLikeTheValuesTheRowsCarry) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE g (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,"
            " c TEXT GENERATED ALWAYS AS (a || 'x') STORED, d REAL);"
            "INSERT INTO g (a, d) VALUES (3, 0.5);");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE g (a BIGINT, b BIGINT, c TEXT, d FLOAT);\n"
                    "INSERT INTO g VALUES (3, 6, '3x', 0.5);\n"));
}

TEST(Export, Utf16DatabaseTextArrivesAsUtf8) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "PRAGMA encoding = 'UTF-16le';"
            "CREATE TABLE \"caf\xC3\xA9\" (\"\xC3\xB1\" TEXT);"
            "INSERT INTO \"caf\xC3\xA9\" VALUES ('\xF0\x9F\x98\x80 \xE2\x82\xAC');");
    expect_success(run_litedump(dir));
    EXPECT_EQ(read_file(dir / "output.sql"),
              lines("CREATE TABLE `caf\xC3\xA9` (`\xC3\xB1` TEXT);\n"
                    "INSERT INTO `caf\xC3\xA9` VALUES ('\xF0\x9F\x98\x80 \xE2\x82\xAC');\n"));
}

TEST(ExportFailure, NotADatabaseLeavesTheScriptUntouched) {
    temp_dir dir;
    write_file(dir / "111.db", std::string(4096, 'n'));
    write_file(dir / "output.sql", "previous");
    expect_failure(run_litedump(dir), {"111.db", "file is not a database"});
    EXPECT_EQ(read_file(dir / "output.sql"), "previous");
}

TEST(ExportFailure, TableNameNotUtf8LeavesTheScriptUntouched) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE ok (x); CREATE TABLE \"bad\xFF\" (x);");
    write_file(dir / "output.sql", "previous");
    expect_failure(run_litedump(dir), {"111.db", "table name is not valid UTF-8", "bad\\xFF"});
    EXPECT_EQ(read_file(dir / "output.sql"), "previous");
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
    expect_failure(run_litedump(dir), {"111.db", "table \"second\"", "row 40001", "column \"y\"", "not valid UTF-8"});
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

TEST(ExportFailure, VirtualTableWithoutItsModule) {
    temp_dir dir;
    run_sql(dir / "111.db",
            "CREATE TABLE first (x INTEGER); INSERT INTO first VALUES (1);"
            "PRAGMA writable_schema = ON;"
            "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql)"
            " VALUES ('table', 'v', 'v', 0, 'CREATE VIRTUAL TABLE v USING nosuchmodule(a)');");
    expect_failure(run_litedump(dir), {"table \"v\"", "no such module: nosuchmodule"});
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
    if (windows_target()) GTEST_SKIP() << "needs /dev/full";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    fs::create_symlink("/dev/full", dir / "output.sql");
    expect_failure(run_litedump(dir), {"cannot write output.sql", "No space left on device"});
}

TEST(ExportFailure, WriteFailurePartWayCutsBackToTheLastCompleteTable) {
    if (windows_target()) GTEST_SKIP() << "needs a file size limit";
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

    // The shell ignores SIGXFSZ, so the program sees the failing write as an error (EFBIG).
    // POSIX counts ulimit -f in blocks of 512 bytes: 8192 of them are 4 MiB.
    const run_result result = run_litedump(dir, "", "trap '' XFSZ; ulimit -f 8192; ");
    expect_failure(result, {"cannot write output.sql", "File too large"});
    const std::string left = read_file(dir / "output.sql");
    EXPECT_EQ(left.size(), second_starts);
    EXPECT_TRUE(left == whole.substr(0, second_starts)) << "the file is not the first table, whole";
}

// Holds an exclusive lock on the database from this process while the program runs; throws
// (failing the test) when the lock cannot be taken or given back.
class exclusive_lock {
public:
    explicit exclusive_lock(const fs::path& path) {
        if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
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

TEST(ExportLock, ShortLockIsWaitedOut) {
    if (windows_target()) GTEST_SKIP() << "locks across Wine are not what this tests";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    using clock = std::chrono::steady_clock;
    exclusive_lock lock(dir / "111.db");
    const auto locked = clock::now();
    run_result result;
    clock::time_point started, finished;
    std::thread program([&] {
        started = clock::now();
        result = run_litedump(dir);
        finished = clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.release();
    const auto released = clock::now();
    program.join();
    expect_success(result);
    EXPECT_EQ(read_file(dir / "output.sql"), "CREATE TABLE t (x VARCHAR(255));\nINSERT INTO t VALUES (1);\n");
    // The program ran while the lock was held and waited it out: its run lasted at least as
    // long as the lock was held, less what starting the thread took on a busy machine.
    EXPECT_GE(finished - started, released - locked - std::chrono::milliseconds(500));
}

TEST(ExportLock, LongLockFailsAfterTheBusyTimeout) {
    if (windows_target()) GTEST_SKIP() << "locks across Wine are not what this tests";
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x);");
    exclusive_lock lock(dir / "111.db");
    const auto start = std::chrono::steady_clock::now();
    const run_result result = run_litedump(dir);
    const auto waited = std::chrono::steady_clock::now() - start;
    expect_failure(result, {"111.db", "database is locked"});
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(dir / "output.sql"));
}

}  // namespace
