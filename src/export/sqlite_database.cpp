#include "export/sqlite_database.h"

#include "export/export_error.h"

namespace litedump {

sqlite_connection::sqlite_connection(const std::string& path, int busy_timeout_ms) : path_(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // The library may hand back a handle even when opening failed; it must still be closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw export_error("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

sqlite_connection::~sqlite_connection() { sqlite3_close_v2(db_); }

void sqlite_connection::close() {
    if (db_ == nullptr) return;
    if (sqlite3_close(db_) != SQLITE_OK) {
        throw export_error("cannot close " + path_ + ": " + sqlite3_errmsg(db_));
    }
    db_ = nullptr;
}

sqlite_statement::sqlite_statement(const sqlite_connection& connection, std::string_view sql, std::string context)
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
    std::string message = context_;
    message.append(": ");
    message.append(what.empty() ? std::string_view(sqlite3_errmsg(db_)) : what);
    throw export_error(message);
}

void sqlite_statement::finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

}  // namespace litedump
