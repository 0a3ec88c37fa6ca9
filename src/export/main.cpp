// litedump: exports the SQLite database "111.db" in the working directory into
// "output.sql", a script of statements for MySQL-family servers. Takes no arguments.

#include <exception>
#include <new>
#include <string>

#include "export/platform/error_output.h"
#include "dump/message_text.h"
#include "export/export_error.h"
#include "export/export_run.h"
#include "export/platform/interruption.h"

namespace {
// The report of a failure, which must not fail itself: with no memory for its text, a fixed one.
void report(const char* what) noexcept {
    try {
        litedump::write_error_report("litedump: " + litedump::single_line_report(what));
    } catch (...) {
        litedump::write_error_report("litedump: out of memory");
    }
}
}  // namespace

int main() {
    litedump::watch_for_interruption();
    try {
        litedump::run_export();
        return 0;
    } catch (const std::bad_alloc&) {
        report("out of memory");
    } catch (const std::exception& failure) {
        report(failure.what());
    }
    if (litedump::interrupted()) litedump::end_interrupted_run();
    return 1;
}
