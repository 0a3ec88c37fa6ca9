#pragma once

// The platform layer: the only code that differs between Windows and POSIX systems.
// It opens the output file, tells whether two names are one file, writes bytes, cuts the file
// back, and names the platform's line end for text files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "export/output_file.h"

namespace litedump {

enum class line_end { lf, crlf };

// The line end of the platform's text files: CR LF on Windows, LF elsewhere.
line_end platform_line_end();

// What makes a file itself, whatever name reaches it: device and inode on POSIX, volume
// serial number and file index on Windows.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_identity&) const = default;
};

// The identity of the file that `path` names (links followed), or none when it does not exist.
std::optional<file_identity> identity_of(const std::string& path);

// A file opened for writing, owned. Failures throw export_error naming the file and the
// system's reason; the destructor closes without throwing.
class native_file final : public output_file {
public:
    // Opens `path` for writing, creating it when missing. An existing file keeps its bytes
    // until empty() is called, so that the caller can first check what file it is.
    explicit native_file(const std::string& path);
    ~native_file() override;
    native_file(const native_file&) = delete;
    native_file& operator=(const native_file&) = delete;

    file_identity identity() const;
    // Empties a regular file; a device or pipe is left as it is, as a shell's `>` leaves it.
    void empty();

    void write(const char* data, std::size_t size, std::size_t& written) override;
    void truncate(std::uint64_t size) override;
    void close() override;

private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
    std::string path_;
};

}  // namespace litedump
