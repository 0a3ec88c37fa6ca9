// The export run's stops, at the points where it looks for a request to stop: raised there
// deterministically through the script's write calls, which the run takes as a parameter.

#include "export/export_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "export/export_error.h"
#include "export/platform/interruption.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::read_file;
using testing_support::run_sql;
using testing_support::temp_dir;
using testing_support::write_file;

// The real calls, with a request to stop (SIGINT) raised as the first write reaches the file.
class stop_at_first_write final : public native_file_calls {
public:
    write_result write_some(native_handle file, const char* data, std::size_t size) override {
        detail::interruption.store(SIGINT);
        return platform_file_calls().write_some(file, data, size);
    }
    system_error_code set_size(native_handle file, std::uint64_t size) override {
        return platform_file_calls().set_size(file, size);
    }
};

// Each test starts and ends with no request.
class ExportStop : public ::testing::Test {
protected:
    void SetUp() override { detail::interruption.store(0); }
    void TearDown() override { detail::interruption.store(0); }

    // The failure's message, or a test failure when there is none.
    static std::string failure_of(const temp_dir& dir, native_file_calls& calls = platform_file_calls()) {
        try {
            export_database((dir / "111.db").string(), (dir / "output.sql").string(), line_end::lf, calls);
        } catch (const export_error& failure) {
            return failure.what();
        }
        ADD_FAILURE() << "the run did not stop";
        return {};
    }
};

TEST_F(ExportStop, ARequestBeforeTheScriptIsTouchedLeavesIt) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    write_file(dir / "output.sql", "old");
    detail::interruption.store(SIGINT);
    const std::string failure = failure_of(dir);
    EXPECT_NE(failure.find("interrupted by SIGINT before " + (dir / "output.sql").string() + " was touched"),
              std::string::npos) << failure;
    EXPECT_EQ(read_file(dir / "output.sql"), "old");
}

TEST_F(ExportStop, ARequestDuringATablesLastRowIsSeenBeforeTheNextTable) {
    temp_dir dir;
    // The one row of the first table goes to the file in parts, so the request comes while it
    // is written: after the only per-row check of that table.
    run_sql(dir / "111.db",
            "CREATE TABLE first (b BLOB); INSERT INTO first VALUES (zeroblob(3000000));"
            "CREATE TABLE second (x); INSERT INTO second VALUES (1);");
    stop_at_first_write calls;
    const std::string failure = failure_of(dir, calls);
    EXPECT_NE(failure.find("table \"second\": interrupted by SIGINT before its first row"), std::string::npos)
        << failure;
    const std::string script = read_file(dir / "output.sql");
    const std::string start = "CREATE TABLE first (b BLOB);\nINSERT INTO first VALUES (X'00";
    EXPECT_EQ(script.rfind(start, 0), 0u);
    EXPECT_EQ(script.size(), 29 + 28 + 3000000 * 2 + 3 + 1u) << "not the first table whole";
}

TEST_F(ExportStop, ARequestDuringARowIsSeenBeforeTheNextRowAndNamesIt) {
    temp_dir dir;
    // The request comes while the first row of "second" goes to the file in parts; the rows
    // after it are written in one call, which looks for a request before each row.
    run_sql(dir / "111.db",
            "CREATE TABLE first (x); INSERT INTO first VALUES (1);"
            "CREATE TABLE second (b BLOB); INSERT INTO second VALUES (zeroblob(3000000)), (2), (3);");
    stop_at_first_write calls;
    const std::string failure = failure_of(dir, calls);
    EXPECT_NE(failure.find("table \"second\": interrupted by SIGINT at row 2"), std::string::npos) << failure;
    EXPECT_EQ(read_file(dir / "output.sql"), "CREATE TABLE first (x VARCHAR(255));\nINSERT INTO first VALUES (1);\n");
}

TEST_F(ExportStop, ARequestDuringTheLastWritesIsHonouredAndSaysTheScriptIsComplete) {
    temp_dir dir;
    run_sql(dir / "111.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    stop_at_first_write calls;  // the script's only write is the close's
    const std::string failure = failure_of(dir, calls);
    EXPECT_NE(failure.find("interrupted by SIGINT after " + (dir / "output.sql").string() + " was complete"),
              std::string::npos) << failure;
    EXPECT_EQ(read_file(dir / "output.sql"), "CREATE TABLE t (x VARCHAR(255));\nINSERT INTO t VALUES (1);\n");
}

}  // namespace
}  // namespace litedump
