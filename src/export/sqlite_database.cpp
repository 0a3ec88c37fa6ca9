#include "export/sqlite_database.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "export/export_error.h"

namespace litedump {

namespace {
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// The run has one thread: the library's own locks around its allocator, page cache and
// statistics only cost time (a tenth of an export of many small tables). This must come
// before the library's first use; later, the library keeps its settings and refuses.
void configure_library_for_one_thread() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    static_cast<void>(configured);
}
}  // namespace

sqlite_connection::sqlite_connection(const std::string& path, int busy_timeout_ms)
    : path_(path), log_existed_(exists(path + "-wal")) {
    configure_library_for_one_thread();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // The library may hand back a handle even when opening failed; it must still be closed.
    const auto fail = [&](int code) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw export_error("cannot open " + path + ": " + message);
    };
    if (rc != SQLITE_OK) fail(rc);
    // The last connection to a WAL database checkpoints it when it closes, rewriting the
    // database file and deleting its -wal: a reader must leave both as it found them.
    const int config = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
    if (config != SQLITE_OK) fail(config);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

void require_database_header(const std::string& path) {
    // The library takes a file too short to hold a header (one byte, say) for an empty
    // database; only an empty file is one. A device or pipe is left for the library to judge.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) return;
    if (std::filesystem::file_size(path, error) == 0 || error) return;
    static constexpr char magic[] = "SQLite format 3";  // with its NUL, the file's first 16 bytes
    char header[sizeof magic] = {};
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) return;  // the library says why it cannot be opened
    file.read(header, sizeof header);
    if (std::memcmp(header, magic, sizeof magic) != 0) throw export_error(path + ": file is not a database");
}

sqlite_connection::~sqlite_connection() {
    if (db_ == nullptr) return;
    let_library_remove_its_own_log();
    sqlite3_close_v2(db_);
}

void sqlite_connection::let_library_remove_its_own_log() noexcept {
    // Reading a WAL database that had no -wal creates an empty one and a -shm. Checkpointing
    // an empty -wal writes nothing to the database, and lets the library delete both files
    // again when this is its last connection, so that the folder is left as it was found.
    std::error_code error;
    if (log_existed_ || std::filesystem::file_size(path_ + "-wal", error) != 0 || error) return;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, static_cast<int*>(nullptr));
}

void sqlite_connection::close() {
    if (db_ == nullptr) return;
    let_library_remove_its_own_log();
    if (sqlite3_close(db_) != SQLITE_OK) {
        throw export_error("cannot close " + path_ + ": " + sqlite3_errmsg(db_));
    }
    db_ = nullptr;
}

sqlite_statement::sqlite_statement(const sqlite_connection& connection, std::string_view sql, std::string context)
    : sqlite_statement(connection, sql, [context = std::move(context)] { return context; }) {}

sqlite_statement::sqlite_statement(const sqlite_connection& connection, std::string_view sql,
                                   std::function<std::string()> context)
    : db_(connection.handle()), context_(std::move(context)) {
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        fail();
    }
}

sqlite_statement::~sqlite_statement() { sqlite3_finalize(stmt_); }

bool sqlite_statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
}

void sqlite_statement::fail(std::string_view what) const {
    std::string message = context_();
    message.append(": ");
    message.append(what.empty() ? std::string_view(sqlite3_errmsg(db_)) : what);
    throw export_error(message);
}

}  // namespace litedump
