#pragma once

// The platform layer: the only code that differs between Windows and POSIX systems.
// It creates the output file, writes bytes, cuts the file back, and names the platform's
// line end for text files.

#include <cstddef>
#include <cstdint>
#include <string>

namespace litedump {

enum class line_end { lf, crlf };

// The line end of the platform's text files: CR LF on Windows, LF elsewhere.
line_end platform_line_end();

// A file opened for writing, owned. Failures throw export_error naming the file and the
// system's reason; the destructor closes without throwing.
class native_file {
public:
    // Creates `path`, or empties it when it exists.
    explicit native_file(const std::string& path);
    ~native_file();
    native_file(const native_file&) = delete;
    native_file& operator=(const native_file&) = delete;

    // Writes all of `data`; `written` counts the bytes that reached the file, also when it throws.
    void write(const char* data, std::size_t size, std::size_t& written);
    // Cuts the file to `size` bytes and moves the write position there.
    void truncate(std::uint64_t size);
    void close();

private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
    std::string path_;
};

}  // namespace litedump
