#pragma once

// The export run: the database in, the script out, table by table, with what a failure leaves
// behind. main calls run_export; the tests call export_database on files of their own.

#include <string>

#include "export/platform/native_file.h"

namespace litedump {

// Exports the database at `database_path` into a script at `output_path`: for every table
// its definition, then one statement per row, each followed by `ending`. The file is
// created only once the table list has been read; after a failure within a table it holds
// every earlier table complete and nothing of the failing one. Throws export_error. The
// script's writes and cut backs go through `file_calls`, which tests replace. A request to
// stop (interruption.h) fails it like any other failure, also one that comes once the script
// is complete; requests then take their default effect again.
void export_database(const std::string& database_path, const std::string& output_path, line_end ending,
                     native_file_calls& file_calls = platform_file_calls());

// The program's whole run: exports "111.db" into "output.sql" in the working directory,
// with the platform's line end.
void run_export();

}  // namespace litedump
