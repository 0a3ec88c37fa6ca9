#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/native_file.h"

namespace litedump {

// Writes statements to the output file, each followed by a line end, through one buffer.
// With line_end::crlf every line feed written becomes CR LF, the ones inside values too.
// The writer can cut the file back to a marked point, so that a failure part-way through a
// table leaves the file holding only complete tables.
class sql_file_writer {
public:
    sql_file_writer(const std::string& path, line_end ending);

    // Writes `statement` followed by a line end.
    void write_statement(std::string_view statement);

    // The hot path's form of write_statement, without a copy: append one statement to the
    // returned buffer, then call end_statement(). Nothing else may touch the writer between.
    std::string& begin_statement();
    void end_statement();

    // Marks the current end of the output as the point to cut back to.
    void mark();
    // Drops everything written since the last mark (or since the start), writes out what
    // came before it and closes the file. Throws export_error when any of that fails.
    void cut_back_to_mark_and_close();

    // Writes what is buffered and closes the file.
    void close();

private:
    void flush();

    native_file file_;
    line_end ending_;
    std::string buffer_;
    std::uint64_t flushed_ = 0;    // bytes that reached the file so far
    std::uint64_t mark_ = 0;       // output offset to cut back to
    std::size_t statement_start_ = 0;  // where in buffer_ the open statement begins
};

}  // namespace litedump
