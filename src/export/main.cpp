// litedump: exports the SQLite database "111.db" in the working directory into
// "output.sql", a script of statements for MySQL-family servers. Takes no arguments.

#include <cstdio>
#include <exception>

#include "export/export_error.h"
#include "export/export_run.h"

int main() {
    try {
        litedump::run_export();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "litedump: %s\n", litedump::single_line_report(failure.what()).c_str());
        return 1;
    }
}
