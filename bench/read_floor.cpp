// The read floor: read_floor PATH steps every row of every table and touches every value
// the way an export must (storage class, then the value), without formatting or writing,
// with the library configured and called the cheapest way, as the export does. Its time is
// the least any export of the database can take with the same library.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/table_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_floor PATH\n");
        return 2;
    }
    // Configured as the export configures it: one thread, no memory statistics, no mapped reads.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64{0}, sqlite3_int64{0});
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "read_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table';", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);

    std::uint64_t checksum = 0;
    for (const std::string& table : tables) {
        const std::string from = " FROM \"" + table + "\";";
        sqlite3_prepare_v2(db, ("SELECT *" + from).c_str(), -1, &stmt, nullptr);
        int columns = sqlite3_column_count(stmt);
        int first = 0;
        // Wide tables are read as the export reads them: the last column's type first, as field 0.
        if (columns >= litedump::last_column_first_from) {
            const std::string last = sqlite3_column_name(stmt, columns - 1);
            sqlite3_finalize(stmt);
            sqlite3_prepare_v2(db, ("SELECT typeof(\"" + table + "\".\"" + last + "\"), *" + from).c_str(), -1, &stmt,
                               nullptr);
            columns = sqlite3_column_count(stmt);
            first = 1;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = first; i < columns; ++i) {
                // The cheapest way the library offers: one call for the column, then its value.
                sqlite3_value* value = sqlite3_column_value(stmt, i);
                switch (sqlite3_value_type(value)) {
                    case SQLITE_INTEGER: checksum += static_cast<std::uint64_t>(sqlite3_value_int64(value)); break;
                    case SQLITE_FLOAT: checksum += static_cast<std::uint64_t>(sqlite3_value_double(value)); break;
                    case SQLITE_TEXT: {
                        const unsigned char* text = sqlite3_value_text(value);
                        const int size = sqlite3_value_bytes(value);
                        checksum += static_cast<std::uint64_t>(size) + (size ? text[size - 1] : 0);
                        break;
                    }
                    case SQLITE_BLOB: {
                        const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
                        const int size = sqlite3_value_bytes(value);
                        checksum += static_cast<std::uint64_t>(size) + (size ? bytes[0] : 0);
                        break;
                    }
                    default: ++checksum; break;
                }
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    // Printed so that the reads cannot be optimized away.
    std::printf("%llu\n", static_cast<unsigned long long>(checksum));
    return 0;
}
