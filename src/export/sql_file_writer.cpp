#include "export/sql_file_writer.h"

#include <cstring>

namespace litedump {
namespace {
constexpr std::size_t flush_threshold = std::size_t{1} << 20;
}

sql_file_writer::sql_file_writer(const std::string& path, line_end ending) : file_(path), ending_(ending) {
    buffer_.reserve(flush_threshold + 4096);
}

void sql_file_writer::append_translated(std::string_view text) {
    if (ending_ == line_end::lf) {
        buffer_.append(text);
        return;
    }
    while (!text.empty()) {
        const void* found = std::memchr(text.data(), '\n', text.size());
        if (found == nullptr) {
            buffer_.append(text);
            return;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        buffer_.append(text.data(), length);
        buffer_.append("\r\n");
        text.remove_prefix(length + 1);
    }
}

void sql_file_writer::write_statement(std::string_view statement) {
    append_translated(statement);
    buffer_.append(ending_ == line_end::lf ? "\n" : "\r\n");
    if (buffer_.size() >= flush_threshold) flush();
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
