#pragma once

// The database library's connection and statements, owned, with failures as export_error
// carrying the library's message; and the checks made on the database file before opening it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The library's handles, declared so that users of this header need not include the library's.
struct sqlite3;
struct sqlite3_stmt;

namespace litedump {

// Owns one connection to a database file. Opening failures throw export_error with the
// library's own message; the destructor closes without throwing.
class sqlite_connection {
public:
    // Opens `path` for reading and writing, creating it when missing. The program only reads,
    // but it opens for writing too because a missing database is created (empty) rather than
    // refused, and because recovering a crashed writer's hot journal needs write access. While
    // another process holds a lock, each query waits and retries for up to `busy_timeout_ms`,
    // or until a request to stop comes.
    sqlite_connection(const std::string& path, int busy_timeout_ms);
    ~sqlite_connection();
    sqlite_connection(const sqlite_connection&) = delete;
    sqlite_connection& operator=(const sqlite_connection&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // The files the library uses for this database: the database, its rollback journal, its
    // write-ahead log and the log's index, each by the library's own name and by a name
    // relative to the working folder (on POSIX systems both with links resolved, so beside the
    // file a linked name leads to). None need exist.
    std::vector<std::string> library_files() const;

    // Closes now, reporting a failure; every statement must have been finalized.
    void close();

private:
    void let_library_remove_its_own_log() noexcept;

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string resolved_path_;  // path_ through its links, as the library resolves it; its logs lie beside it
    int busy_timeout_ms_;
    bool log_existed_ = true;  // the -wal may have been there before the connection opened
};

// Checks the file at `path` before the library opens it, since opening can change what is
// there. Fails when it cannot be inspected (for any reason but its absence), when it exists
// but is not a regular file (links followed: a device, a pipe, a
// folder), when it is not empty and does not start with the SQLite header, and when it is
// missing or empty while a write-ahead log or rollback journal that is not empty lies beside
// it: the library would take the database for a new one and delete that log, the only copy of
// what it holds. A missing file passes: opening creates it.
void check_database_file(const std::string& path);

// The library's message for the last failure on `db`, followed by the operating system's own
// reason in parentheses when the failure was the system's ("disk I/O error (Read-only file
// system)"), so that the report says what to mend; a stop requested while the database was
// locked is named as such.
std::string library_message(sqlite3* db);

// Owns one prepared statement: the cursor through which a query's result is read.
// Failures throw export_error as "<context>: <library message>".
class sqlite_statement {
public:
    sqlite_statement(const sqlite_connection& connection, std::string_view sql, std::string context);
    // The same with the context made only when a failure needs it, for a statement per table,
    // where most runs never need it.
    sqlite_statement(const sqlite_connection& connection, std::string_view sql, std::function<std::string()> context);
    ~sqlite_statement();
    sqlite_statement(const sqlite_statement&) = delete;
    sqlite_statement& operator=(const sqlite_statement&) = delete;
    // Takes the other's statement and gives it this one's, which the other finalizes when it goes
    // (at once, for a temporary).
    sqlite_statement& operator=(sqlite_statement&& other) noexcept;

    // Advances to the next result row; false once the result is exhausted.
    bool step();

    sqlite3_stmt* handle() const { return stmt_; }

    // Throws export_error for the connection's last error, prefixed with the context.
    [[noreturn]] void fail(std::string_view what = {}) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::function<std::string()> context_;
};

}  // namespace litedump
