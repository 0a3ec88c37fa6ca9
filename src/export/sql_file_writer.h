#pragma once

// Writing statements to the script through one buffer, with the platform's line ends, and
// cutting the script back to its last whole table after a failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/platform/native_file.h"
#include "export/output_file.h"

namespace litedump {

// Writes statements to an output file, each followed by a line end, through one buffer.
// With line_end::crlf every line feed written becomes CR LF, the ones inside values too.
//
// The writer keeps track of where each complete table ends, so that after any failure the
// file can be cut back to the end of the last table that wholly reached the file: a failed
// write may have taken part of a buffer holding the end of an earlier table.
class sql_file_writer {
public:
    static constexpr std::size_t default_flush_threshold = std::size_t{1} << 20;

    // The buffer goes to the file whenever a statement leaves it holding `flush_threshold` bytes
    // or more, and before a part of a statement that would take it past that.
    sql_file_writer(output_file& file, line_end ending, std::size_t flush_threshold = default_flush_threshold);

    // Writes `statement` followed by a line end.
    void write_statement(std::string_view statement);

    // The hot path's form of write_statement, without a copy: `put(room)` writes a statement of
    // at most `bound` bytes at `room`, straight into the writer's buffer, and returns its end.
    template <class Put>
    void write_statement_with(std::size_t bound, Put&& put) {
        end_statement(put(room_for(bound)));
    }

    // The same for a statement whose room is learned as it is written: start_statement(bound)
    // gives room for `bound` bytes; room_for_more(q, bound), with `q` where the writing stands,
    // makes that room `bound` bytes from the statement's start, keeping what is written, and
    // returns where `q` is then (the buffer may have moved); end_statement(end) ends it there.
    char* start_statement(std::size_t bound) { return room_for(bound); }
    char* room_for_more(char* q, std::size_t bound) {
        if (capacity_ - written_start_ < bound + 2) [[unlikely]] q = grow_statement(q, written_start_ + bound + 2);
        return q;
    }
    void end_statement(char* end) {
        if (ending_ == line_end::crlf) [[unlikely]] return end_statement_widened(end);
        *end++ = '\n';
        used_ = static_cast<std::size_t>(end - buffer_.get());
        if (used_ >= flush_threshold_) flush();
    }

    // A statement too large to build whole, written in parts through the normal buffer, which
    // may go to the file between them: each append_part(bound, put) appends `put(room)`, at most
    // `bound` bytes, to the open statement; end_statement_in_parts() ends it with a line end.
    template <class Put>
    void append_part(std::size_t bound, Put&& put) {
        take_written(put(room_for_part(bound)));
    }
    void end_statement_in_parts();

    // Marks the output so far as ending with a complete table.
    void end_table();

    // Writes what is buffered, makes it reach stable storage and closes the file.
    void close();

    // After a failure: drops everything after the last complete table, writes out what came
    // before it unless a write has failed already, cuts the file back to the end of the last
    // table that wholly reached it, and closes it. Throws export_error when any of that fails.
    // A pipe or a device cannot be cut back and keeps what reached it; when `stopping` (a
    // request to stop), it gets nothing more.
    void cut_back_and_close(bool stopping = false);

private:
    // Room for a statement of `bound` bytes and its line end; the buffer is not zeroed first,
    // so a huge row's room costs no more memory than what is written into it. This and the
    // members up to put_line_end are defined here, inline, since every row goes through them.
    char* room_for(std::size_t bound) {
        if (capacity_ - used_ < bound + 2) [[unlikely]] grow(used_ + bound + 2, used_);
        written_start_ = used_;
        return buffer_.get() + used_;
    }
    // Room for a part of `bound` bytes: writes out the buffer first rather than growing it.
    char* room_for_part(std::size_t bound);
    // Takes the bytes up to `end` as written, their line feeds widened for line_end::crlf, and
    // leaves room for a line end.
    void take_written(char* end) {
        used_ = static_cast<std::size_t>(end - buffer_.get());
        if (ending_ == line_end::crlf) widen_line_feeds();
    }
    // Needs two bytes of room.
    void put_line_end() {
        if (ending_ == line_end::crlf) buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
        if (used_ >= flush_threshold_) flush();
    }
    // end_statement for line_end::crlf, out of the way of the other.
    void end_statement_widened(char* end);
    // Every line feed written since written_start_ as CR LF, in place.
    void widen_line_feeds();
    // A buffer of at least `needed` bytes, holding the first `kept` bytes of this one.
    void grow(std::size_t needed, std::size_t kept);
    // The same while a statement is written, up to `q`; returns where `q` is then.
    char* grow_statement(char* q, std::size_t needed);
    void flush();

    output_file& file_;
    line_end ending_;
    std::size_t flush_threshold_;
    std::size_t normal_capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;            // bytes that reached the file so far
    std::uint64_t table_end_on_file_ = 0;  // the last table end at or before flushed_
    std::vector<std::uint64_t> buffered_table_ends_;  // table ends after flushed_, in order
    bool write_failed_ = false;
    bool closed_ = false;
    std::size_t written_start_ = 0;  // where in the buffer the statement or part being written begins
};

}  // namespace litedump
