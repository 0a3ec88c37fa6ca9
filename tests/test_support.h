#pragma once

// Helpers shared by the tests: temporary directories, whole-file reads, fixture databases.
// A helper that cannot do its part throws: GoogleTest then fails the calling test and stops
// it, where an ASSERT inside a helper would only leave the helper.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace litedump::testing_support {

// A fresh empty directory, removed with everything in it when the object goes. Its name
// holds the test's name and a random part, so that builds running side by side (the normal
// and the sanitizer build, an emulated one) never share one.
class temp_dir {
public:
    temp_dir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("litedump-") + info->test_suite_name() + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        std::random_device random;
        for (;;) {
            char suffix[20];
            std::snprintf(suffix, sizeof suffix, "-%08x%08x", random(), random());
            path_ = std::filesystem::temp_directory_path() / (name + suffix);
            if (std::filesystem::create_directory(path_)) break;  // false: the name is taken
        }
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs `sql` (several statements allowed) on the database at `path`, creating it.
inline void run_sql(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.string().c_str(), &db);
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    if (rc == SQLITE_OK) {
        // Double-quoted strings, as older tools write them, whatever the library's default.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, static_cast<int*>(nullptr));
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, static_cast<int*>(nullptr));
        char* error = nullptr;
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        message = error ? error : "";
        sqlite3_free(error);
    }
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("fixture SQL failed on " + path.string() + ": " + message + "\nin: " + sql);
}

}  // namespace litedump::testing_support
