// Writes a benchmark database: make_bench_db PATH ROWS
// Table "mixed" has ROWS rows of integers, reals, short and long texts (with quotes,
// backslashes and multibyte characters), blobs and nulls; table "untyped" has ROWS / 4 rows
// whose columns hold a different storage class from row to row.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "random_bits.h"

namespace {

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "make_bench_db: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

using random_source = litedump::testing_support::random_bits;

const char* const words[] = {"alpha", "O'Brien", "C:\\path\\to", "caf\xC3\xA9", "na\xC3\xAFve",
                             "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "line\nbreak", "plain", "quote\"d"};

std::string text_of(random_source& random, std::size_t words_wanted) {
    std::string text;
    for (std::size_t i = 0; i < words_wanted; ++i) {
        if (i) text.push_back(' ');
        text += words[random.below(std::size(words))];
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_bench_db PATH ROWS\n");
        return 2;
    }
    const long long rows = std::atoll(argv[2]);
    std::remove(argv[1]);
    sqlite3* db = nullptr;
    check(sqlite3_open(argv[1], &db), db, "open");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                       "CREATE TABLE mixed (id INTEGER PRIMARY KEY, quantity INTEGER, price REAL, name TEXT,"
                       " description TEXT, payload BLOB, note TEXT);"
                       "CREATE TABLE untyped (a, b, c);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "schema");
    random_source random(0x2545F4914F6CDD1DULL);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO mixed VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr), db,
          "prepare");
    std::string blob(64, '\0');
    for (long long i = 1; i <= rows; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_int64(insert, 2, static_cast<std::int64_t>(random.next() >> (random.below(60))) - 1000);
        sqlite3_bind_double(insert, 3, static_cast<double>(random.below(10000000)) / 100.0 + 1e-3 * (i % 7));
        const std::string name = text_of(random, 1 + random.below(3));
        sqlite3_bind_text(insert, 4, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        const std::string description = text_of(random, 20 + random.below(30));
        sqlite3_bind_text(insert, 5, description.c_str(), static_cast<int>(description.size()), SQLITE_TRANSIENT);
        for (char& c : blob) c = static_cast<char>(random.next());
        sqlite3_bind_blob(insert, 6, blob.data(), static_cast<int>(8 + random.below(56)), SQLITE_TRANSIENT);
        if (random.below(3) == 0) {
            sqlite3_bind_null(insert, 7);
        } else {
            sqlite3_bind_text(insert, 7, "", 0, SQLITE_STATIC);
        }
        check(sqlite3_step(insert), db, "insert mixed");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    check(sqlite3_prepare_v2(db, "INSERT INTO untyped VALUES (?, ?, ?)", -1, &insert, nullptr), db, "prepare");
    for (long long i = 0; i < rows / 4; ++i) {
        for (int column = 1; column <= 3; ++column) {
            switch ((i + column) % 5) {
                case 0: sqlite3_bind_int64(insert, column, static_cast<std::int64_t>(random.next())); break;
                case 1: sqlite3_bind_double(insert, column, static_cast<double>(random.next()) * 1e-12); break;
                case 2: {
                    const std::string text = text_of(random, 3);
                    sqlite3_bind_text(insert, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                    break;
                }
                case 3: sqlite3_bind_blob(insert, column, blob.data(), 16, SQLITE_TRANSIENT); break;
                default: sqlite3_bind_null(insert, column); break;
            }
        }
        check(sqlite3_step(insert), db, "insert untyped");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_close(db), db, "close");
    return 0;
}
