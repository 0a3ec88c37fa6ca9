// The connection to the database and its statements, owned: how it is opened and configured for
// a file from elsewhere, the checks made on the file before the library may touch it, and the
// library's failures turned into reports that name the system's reason.

#include "export/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "dump/message_text.h"
#include "export/export_error.h"
#include "export/lock_wait.h"
#include "export/platform/interruption.h"
#include "export/platform/library_files.h"
#include "export/platform/native_file.h"
#include "export/platform/system_error.h"

namespace litedump {

namespace fs = std::filesystem;

namespace {
// Whether a file may be at `path`: only "no such file" says it is not, so that a failure to look
// never counts as its absence.
bool may_exist(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !(error == std::errc::no_such_file_or_directory) && status.type() != fs::file_type::not_found;
}

// The size of the file at `path`, 0 when there is none; any other failure to look throws.
std::uintmax_t size_if_there(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error) return size;
    if (error == std::errc::no_such_file_or_directory) return 0;
    throw export_error("cannot inspect " + path + ": " + error.message() + "; nothing was changed");
}

// The run has one thread: the library's own locks around its allocator, page cache and
// statistics only cost time (docs/performance.md says how much). This must come
// before the library's first use; later, the library keeps its settings and refuses.
// A library compiled in for one thread has no such setting and refuses it, which is as good.
// Memory-mapped reads stay off, as SQLite advises for database files from elsewhere: a file
// that another process cuts short while it is mapped would fault the program, not fail a read.
void configure_library_for_one_thread() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64{0}, sqlite3_int64{0});
        return true;
    }();
    static_cast<void>(configured);
}
}  // namespace

sqlite_connection::sqlite_connection(const std::string& path, int busy_timeout_ms)
    : path_(path), resolved_path_(link_target_of(path)), busy_timeout_ms_(busy_timeout_ms) {
    log_existed_ = may_exist(resolved_path_ + "-wal");
    configure_library_for_one_thread();
    watch_library_opens();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   lock_waiting_vfs(busy_timeout_ms));
    // The library may hand back a handle even when opening failed; it must still be closed.
    const auto fail = [&](int code) {
        const std::string message = db_ ? library_message(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw export_error("cannot open " + path + ": " + message);
    };
    if (rc != SQLITE_OK) fail(rc);
    // The database is a file from elsewhere, read as SQLite advises for such files:
    // - The last connection to a WAL database checkpoints it when it closes, rewriting the
    //   database file and deleting its -wal: a reader must leave both as it found them.
    // - Defensive: nothing can write to the schema or corrupt the file on purpose.
    // - The FTS3 tokenizer function, which takes a pointer from SQL, is off (the system's
    //   library turns it on), and so is loading extensions, as by default. No function of the
    //   program's own is registered. The schema stays trusted: untrusting it only bars
    //   functions not marked harmless from it, and this library marks no JSON function so,
    //   so a generated column or an index on json_extract() would make the file unreadable.
    static constexpr struct {
        int option;
        int value;
    } settings[] = {
        {SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1},
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& setting : settings) {
        const int config = sqlite3_db_config(db_, setting.option, setting.value, static_cast<int*>(nullptr));
        if (config != SQLITE_OK) fail(config);
    }
    sqlite3_busy_handler(db_, wait_for_lock, &busy_timeout_ms_);
}

namespace {
std::string_view kind_of_file(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::fifo:
            return "a pipe";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

export_error not_a_database_file(const std::string& path, fs::file_type type) {
    return export_error("cannot export " + path + ": it is " + std::string(kind_of_file(type)) +
                        ", not a database file; nothing was changed");
}

// Fails when a log that is not empty lies beside the database at `path`, which `state`
// ("does not exist", "is empty") says is no database yet. The library keeps its logs beside
// the name it opens with links resolved, also when the link dangles; the name as given is
// checked too.
void require_no_log_beside(const std::string& path, std::string_view state) {
    std::vector<std::string> names = {path};
    const std::string target = link_target_of(path);
    if (target != path) names.push_back(target);
    for (const std::string& name : names) {
        for (const char* suffix : {"-wal", "-journal"}) {
            const std::string log = name + suffix;
            const std::uintmax_t size = size_if_there(log);
            if (size == 0) continue;
            throw export_error("cannot export " + path + ": it " + std::string(state) + ", but " + log + " beside it holds " +
                               std::to_string(size) + " bytes of the database's changes, which opening it would delete; "
                               "nothing was changed");
        }
    }
}
}  // namespace

void check_database_file(const std::string& path) {
    std::error_code error;
    const auto cannot_inspect = [&] {
        throw export_error("cannot export " + path + ": cannot inspect it: " + error.message() + "; nothing was changed");
    };
    const fs::file_status status = fs::status(path, error);  // links followed
    if (error == std::errc::no_such_file_or_directory) {
        require_no_log_beside(path, "does not exist");
        return;
    }
    if (error) cannot_inspect();
    if (!fs::is_regular_file(status)) throw not_a_database_file(path, status.type());
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) cannot_inspect();
    if (size == 0) {
        require_no_log_beside(path, "is empty");
        return;
    }
    // The library takes a file too short to hold a header (one byte, say) for an empty
    // database; only an empty file is one.
    static constexpr char magic[] = "SQLite format 3";  // with its NUL, the file's first 16 bytes
    // Read from a descriptor that is judged again: the name may lead to a pipe by now.
    const file_start start = read_start_of(path, sizeof magic);
    if (start.type != fs::file_type::regular) throw not_a_database_file(path, start.type);
    const std::string& header = start.bytes;
    if (header.size() != sizeof magic || std::memcmp(header.data(), magic, sizeof magic) != 0) {
        throw export_error(path + ": file is not a database");
    }
}

std::string library_message(sqlite3* db) {
    const int primary = sqlite3_errcode(db) & 0xFF;
    // The busy handler gave up because a stop was requested, not because the wait was long.
    if (primary == SQLITE_BUSY && interrupted()) return "interrupted by " + interruption_name() + " while the database was locked";
    // The library's retries on a WAL index whose read marks another process holds ran out.
    if (primary == SQLITE_PROTOCOL) {
        const char* const database = sqlite3_db_filename(db, "main");
        return wal_index_lock_reason(database ? fs::path(database).filename().string() : "the database");
    }
    std::string message = sqlite3_errmsg(db);
    // The library keeps the system's error number only for failures of its own file calls.
    const int system_code = sqlite3_system_errno(db);
    if (primary == SQLITE_CANTOPEN && is_no_such_file(system_code)) {
        // The library tried to create a file (a -shm, a journal), failed, then tried to open it
        // as it is, which found none: the number is that of the second try, and the first one's
        // reason is lost. The usual cause is a folder that takes no new file.
        const std::string folder = folder_refusing_files(sqlite3_db_filename(db, "main"));
        message += folder.empty() ? " (a file beside the database could not be created or opened)"
                                  : " (its folder is read-only: " + folder + ")";
    } else if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && system_code != 0) {
        message += " (" + system_error_text(system_code) + ")";
    } else if (primary == SQLITE_CORRUPT) {
        // The library reports a read that the file system failed (EIO) as a malformed file.
        int read_error = 0;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &read_error) == SQLITE_OK &&
            is_read_failure(read_error)) {
            message += " (after a failed read: " + system_error_text(read_error) + ")";
        }
    }
    return message;
}

std::vector<std::string> sqlite_connection::library_files() const {
    // The library's own names, which are absolute and name the file plainly in a report, then
    // names relative to the working folder, which keep naming the files when the folder is
    // renamed and the absolute ones name nothing.
    std::vector<std::string> files;
    const char* const database = sqlite3_db_filename(db_, "main");
    if (database != nullptr && *database != '\0') {
        files = {database, sqlite3_filename_journal(database), sqlite3_filename_wal(database),
                 std::string(database) + "-shm"};
    }
    files.insert(files.end(), {resolved_path_, resolved_path_ + "-journal", resolved_path_ + "-wal", resolved_path_ + "-shm"});
    return files;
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
    if (log_existed_ || std::filesystem::file_size(resolved_path_ + "-wal", error) != 0 || error) return;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, static_cast<int*>(nullptr));
}

void sqlite_connection::close() {
    if (db_ == nullptr) return;
    let_library_remove_its_own_log();
    if (sqlite3_close(db_) != SQLITE_OK) {
        throw export_error("cannot close " + path_ + ": " + library_message(db_));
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

sqlite_statement& sqlite_statement::operator=(sqlite_statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    std::swap(context_, other.context_);
    return *this;
}

bool sqlite_statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
}

void sqlite_statement::fail(std::string_view what) const {
    std::string message = context_();
    message.append(": ");
    message.append(what.empty() ? library_message(db_) : std::string(what));
    throw export_error(message);
}

}  // namespace litedump
