#include "export/sql_file_writer.h"

#include <algorithm>
#include <exception>

namespace litedump {

sql_file_writer::sql_file_writer(output_file& file, line_end ending, std::size_t flush_threshold)
    : file_(file), ending_(ending), flush_threshold_(flush_threshold) {
    buffer_.reserve(flush_threshold + 4096);
}

std::string& sql_file_writer::begin_statement() {
    statement_start_ = buffer_.size();
    return buffer_;
}

void sql_file_writer::end_statement() {
    if (ending_ == line_end::crlf) {
        // Widen every line feed of the statement to CR LF in place, moving bytes from the back.
        const std::size_t old_size = buffer_.size();
        const auto line_feeds = static_cast<std::size_t>(
            std::count(buffer_.begin() + static_cast<std::ptrdiff_t>(statement_start_), buffer_.end(), '\n'));
        if (line_feeds != 0) {
            buffer_.resize(old_size + line_feeds);
            char* const data = buffer_.data();
            std::size_t to = old_size + line_feeds;
            for (std::size_t from = old_size; from > statement_start_ && to != from;) {
                const char c = data[--from];
                data[--to] = c;
                if (c == '\n') data[--to] = '\r';
            }
        }
        buffer_.append("\r\n");
    } else {
        buffer_.push_back('\n');
    }
    if (buffer_.size() >= flush_threshold_) flush();
}

void sql_file_writer::write_statement(std::string_view statement) {
    begin_statement().append(statement);
    end_statement();
}

void sql_file_writer::end_table() { buffered_table_ends_.push_back(flushed_ + buffer_.size()); }

void sql_file_writer::flush() {
    if (buffer_.empty()) return;
    std::size_t written = 0;
    try {
        file_.write(buffer_.data(), buffer_.size(), written);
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
    if (!buffered_table_ends_.empty()) table_end_on_file_ = buffered_table_ends_.back();
    buffered_table_ends_.clear();
    buffer_.clear();
}

void sql_file_writer::close() {
    flush();
    closed_ = true;
    file_.close();
}

void sql_file_writer::cut_back_and_close() {
    if (closed_) return;  // closing itself failed: nothing more can be done with the file
    std::exception_ptr flush_failure;
    if (!write_failed_) {
        // What follows the last complete table goes; what precedes it is written out.
        const std::uint64_t last_table_end =
            buffered_table_ends_.empty() ? table_end_on_file_ : buffered_table_ends_.back();
        if (last_table_end >= flushed_) {
            buffer_.resize(static_cast<std::size_t>(last_table_end - flushed_));
            try {
                flush();
            } catch (...) {
                flush_failure = std::current_exception();
            }
        }
    }
    // A failed write never takes another try: on a full disk it would fail the same way.
    buffer_.clear();
    buffered_table_ends_.clear();
    if (flushed_ != table_end_on_file_) {
        file_.truncate(table_end_on_file_);
        flushed_ = table_end_on_file_;
    }
    closed_ = true;
    file_.close();
    if (flush_failure) std::rethrow_exception(flush_failure);
}

}  // namespace litedump
