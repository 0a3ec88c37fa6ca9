// The statement writer's buffer: growing it for a huge statement, widening line feeds for CR LF,
// writing it out, and cutting the script back to its last whole table after a failure. The
// per-row calls it makes are inline in sql_file_writer.h.

#include "export/sql_file_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace litedump {

sql_file_writer::sql_file_writer(output_file& file, line_end ending, std::size_t flush_threshold)
    : file_(file), ending_(ending), flush_threshold_(flush_threshold), normal_capacity_(flush_threshold + 4096) {
    grow(normal_capacity_, 0);
}

void sql_file_writer::grow(std::size_t needed, std::size_t kept) {
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (kept != 0) std::memcpy(bigger.get(), buffer_.get(), kept);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

char* sql_file_writer::grow_statement(char* q, std::size_t needed) {
    const auto written = static_cast<std::size_t>(q - buffer_.get());
    grow(needed, written);
    return buffer_.get() + written;
}

char* sql_file_writer::room_for_part(std::size_t bound) {
    // The buffer goes to the file before a part that would take it past its threshold, so that
    // parts never make it grow, unless one alone is larger than the buffer.
    if (used_ + bound > flush_threshold_) flush();
    return room_for(bound);
}

void sql_file_writer::widen_line_feeds() {
    // Moving bytes from the back, with room for the line end after them.
    const auto line_feeds =
        static_cast<std::size_t>(std::count(buffer_.get() + written_start_, buffer_.get() + used_, '\n'));
    if (capacity_ - used_ < line_feeds + 2) grow(used_ + line_feeds + 2, used_);
    if (line_feeds != 0) {
        char* const data = buffer_.get();
        std::size_t to = used_ + line_feeds;
        for (std::size_t from = used_; from > written_start_ && to != from;) {
            const char c = data[--from];
            data[--to] = c;
            if (c == '\n') data[--to] = '\r';
        }
        used_ += line_feeds;
    }
}

void sql_file_writer::end_statement_widened(char* end) {
    take_written(end);
    put_line_end();
}

// take_written left room for the line end.
void sql_file_writer::end_statement_in_parts() { put_line_end(); }

void sql_file_writer::write_statement(std::string_view statement) {
    write_statement_with(statement.size(), [&](char* room) {
        std::memcpy(room, statement.data(), statement.size());
        return room + statement.size();
    });
}

void sql_file_writer::end_table() { buffered_table_ends_.push_back(flushed_ + used_); }

void sql_file_writer::flush() {
    if (used_ != 0) {
        std::size_t written = 0;
        try {
            file_.write(buffer_.get(), used_, written);
        } catch (...) {
            // Part of the buffer may have reached the file: the table ends within that part are
            // the ones a cut back can still keep. The rest of the buffer is never written now.
            write_failed_ = true;
            flushed_ += written;
            const auto on_file = std::upper_bound(buffered_table_ends_.begin(), buffered_table_ends_.end(), flushed_);
            if (on_file != buffered_table_ends_.begin()) table_end_on_file_ = *(on_file - 1);
            throw;
        }
        flushed_ += written;
        used_ = 0;
        // A huge statement grew the buffer: give that memory back rather than keep it for the run.
        if (capacity_ > 4 * normal_capacity_) {
            buffer_.reset();
            capacity_ = 0;
            grow(normal_capacity_, 0);
        }
    }
    // Also with nothing to write: a table may have ended just as the buffer went to the file.
    if (!buffered_table_ends_.empty()) table_end_on_file_ = buffered_table_ends_.back();
    buffered_table_ends_.clear();
}

void sql_file_writer::close() {
    flush();
    // A run reports success only for a script on the disk: the user may remove the database next.
    file_.sync_to_disk();
    closed_ = true;
    file_.close();
}

void sql_file_writer::cut_back_and_close(bool stopping) {
    if (closed_) return;  // closing itself failed: nothing more can be done with the file
    const bool can_cut_back = file_.can_cut_back();
    std::exception_ptr flush_failure;
    // A pipe or a device gets no more after a request to stop: its reader may have stopped
    // reading, and the write would block the stop.
    if (!write_failed_ && (can_cut_back || !stopping)) {
        // What follows the last complete table goes; what precedes it is written out.
        const std::uint64_t last_table_end =
            buffered_table_ends_.empty() ? table_end_on_file_ : buffered_table_ends_.back();
        if (last_table_end >= flushed_) {
            used_ = static_cast<std::size_t>(last_table_end - flushed_);
            try {
                flush();
            } catch (...) {
                flush_failure = std::current_exception();
            }
        }
    }
    // A failed write never takes another try: on a full disk it would fail the same way.
    used_ = 0;
    buffered_table_ends_.clear();
    // A pipe or a device keeps what reached it.
    if (can_cut_back && flushed_ != table_end_on_file_) {
        file_.truncate(table_end_on_file_);
        flushed_ = table_end_on_file_;
    }
    closed_ = true;
    file_.close();
    if (flush_failure) std::rethrow_exception(flush_failure);
}

}  // namespace litedump
