#include "export/sql_file_writer.h"

#include <algorithm>

namespace litedump {
namespace {
constexpr std::size_t flush_threshold = std::size_t{1} << 20;
}

sql_file_writer::sql_file_writer(const std::string& path, line_end ending) : file_(path), ending_(ending) {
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
    if (buffer_.size() >= flush_threshold) flush();
}

void sql_file_writer::write_statement(std::string_view statement) {
    begin_statement().append(statement);
    end_statement();
}

void sql_file_writer::flush() {
    if (buffer_.empty()) return;
    std::size_t written = 0;
    try {
        file_.write(buffer_.data(), buffer_.size(), written);
    } catch (...) {
        // Keep what did not reach the file, so a cut back can still tell where the file ends.
        buffer_.erase(0, written);
        flushed_ += written;
        throw;
    }
    flushed_ += written;
    buffer_.clear();
}

void sql_file_writer::mark() { mark_ = flushed_ + buffer_.size(); }

void sql_file_writer::cut_back_to_mark_and_close() {
    if (mark_ >= flushed_) {
        buffer_.resize(static_cast<std::size_t>(mark_ - flushed_));
    } else {
        buffer_.clear();
        file_.truncate(mark_);
        flushed_ = mark_;
    }
    close();
}

void sql_file_writer::close() {
    flush();
    file_.close();
}

}  // namespace litedump
