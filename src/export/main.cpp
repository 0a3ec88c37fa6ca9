// litedump: exports the SQLite database "111.db" in the working directory into
// "output.sql", a script of statements for MySQL-family servers. Takes no arguments.

#include <exception>
#include <string>

#include "export/error_output.h"
#include "dump/message_text.h"
#include "export/export_error.h"
#include "export/export_run.h"

int main() {
    try {
        litedump::run_export();
        return 0;
    } catch (const std::exception& failure) {
        litedump::write_error_report("litedump: " + litedump::single_line_report(failure.what()));
        return 1;
    }
}
