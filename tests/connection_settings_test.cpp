// The settings a connection reads a database from elsewhere with, each shown in force by what
// it refuses, and the same statement shown to work once the test turns the setting back, so
// that each refusal is the setting's. A program of its own: the library takes its process-wide
// settings only before its first use, which here is the first connection of each test's
// process, never a fixture made another way.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "export/sqlite_database.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::temp_dir;

// The library's message when `sql` fails on `db`; empty when it succeeds.
std::string failure_of(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string message = rc == SQLITE_OK ? "" : error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    return message;
}

// The setting's value on `db`, as the library reports it.
int setting(sqlite3* db, int option) {
    int value = -1;
    EXPECT_EQ(sqlite3_db_config(db, option, -1, &value), SQLITE_OK);
    return value;
}

void turn(sqlite3* db, int option, int value) {
    ASSERT_EQ(sqlite3_db_config(db, option, value, static_cast<int*>(nullptr)), SQLITE_OK);
}

class ConnectionSettings : public testing::Test {
protected:
    ConnectionSettings() : connection_((dir_ / "111.db").string(), 5000) {
        const std::string created = failure_of(db(), "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
        if (!created.empty()) throw std::runtime_error("fixture SQL failed: " + created);
    }
    sqlite3* db() const { return connection_.handle(); }

private:
    temp_dir dir_;
    sqlite_connection connection_;
};

TEST_F(ConnectionSettings, DefensiveModeRefusesWritesToTheSchema) {
    EXPECT_EQ(setting(db(), SQLITE_DBCONFIG_DEFENSIVE), 1);
    const char* const write = "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = sql WHERE name = 't';";
    EXPECT_NE(failure_of(db(), write).find("may not be modified"), std::string::npos) << failure_of(db(), write);
    turn(db(), SQLITE_DBCONFIG_DEFENSIVE, 0);
    EXPECT_EQ(failure_of(db(), write), "");
}

TEST_F(ConnectionSettings, TheFts3TokenizerFunctionTakesNoPointerFromSql) {
    EXPECT_EQ(setting(db(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER), 0);
    // Registers the built-in tokenizer again under another name, from the pointer it hands out.
    const char* const from_sql = "SELECT fts3_tokenizer('again', fts3_tokenizer('simple'));";
    EXPECT_NE(failure_of(db(), from_sql).find("fts3tokenize disabled"), std::string::npos) << failure_of(db(), from_sql);
    turn(db(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1);
    EXPECT_EQ(failure_of(db(), from_sql), "");
}

// The library's message when loading the extension at `path` through its C interface fails;
// empty when it loads.
std::string load_failure(sqlite3* db, const char* path) {
    char* error = nullptr;
    const int rc = sqlite3_load_extension(db, path, nullptr, &error);
    std::string message = rc == SQLITE_OK ? "" : error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    return message;
}

TEST_F(ConnectionSettings, NoExtensionCanBeLoaded) {
    // Neither through SQL, which only sqlite3_enable_load_extension would allow, nor through
    // the C interface, which the setting governs.
    EXPECT_EQ(setting(db(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION), 0);
    EXPECT_EQ(failure_of(db(), "SELECT load_extension('litedump-no-such-extension');"), "not authorized");
    const char* const path = "litedump-no-such-extension";
    EXPECT_EQ(load_failure(db(), path), "not authorized");
    turn(db(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1);
    // Allowed now, it fails only because there is no such file.
    const std::string unfound = load_failure(db(), path);
    EXPECT_NE(unfound, "not authorized");
    EXPECT_NE(unfound, "");
}

TEST_F(ConnectionSettings, TheFileIsNeverMemoryMapped) {
    // Asked for 256 MiB of mapping, the connection keeps none: the most any connection may map
    // is 0. (No setting of the test's own can show it working: the most is set process-wide,
    // before the first connection.)
    EXPECT_EQ(failure_of(db(), "PRAGMA mmap_size = 268435456;"), "");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db(), "PRAGMA mmap_size;", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(stmt, 0), 0);
    sqlite3_finalize(stmt);
}

}  // namespace
}  // namespace litedump
