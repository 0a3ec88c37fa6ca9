#pragma once

// The output file in the platform layer, the only code that differs between Windows and POSIX
// systems: it opens the script, tells whether two names are one file, writes bytes, cuts the
// file back, and names the platform's line end for text files. native_file_posix.cpp and
// native_file_win32.cpp implement it, one of them built; writing and cutting back are loops in
// native_file.cpp, the same on every platform, over two primitives (native_file_calls) that
// tests replace.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "export/output_file.h"

namespace litedump {

enum class line_end { lf, crlf };

// The line end of the platform's text files: CR LF on Windows, LF elsewhere.
line_end platform_line_end();

// What makes a file itself, whatever name reaches it: device and inode on POSIX, the volume
// serial number and the 128-bit file id on Windows (the 64-bit file index where the file
// system has no such id).
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index_high = 0;
    std::uint64_t index_low = 0;
    bool operator==(const file_identity&) const = default;
};

// The identity of the file that `path` names (links followed), or none when nothing is there.
// Only "no such file" means none: any other failure to look (an I/O error, say) throws
// export_error, since a guard that took it for absence could destroy the file it guards.
std::optional<file_identity> identity_of(const std::string& path);

// Where `path` leads through the symbolic links of its last component, a relative link taken
// from the folder of the link, whether or not the file it ends at exists; `path` itself when it
// is no link. Relative names keep naming the same files when the working folder is renamed.
// On Windows `path` itself: the database library keeps its files beside a link there.
std::string link_target_of(const std::string& path);

// The start of the file at `path`, judged on one descriptor opened without blocking, so that a
// pipe or device put under the name since the caller looked at it can neither hold the open nor
// the read: what the descriptor is, and for a regular file its first `size` bytes (fewer when it
// is shorter). A failure to open or read it throws export_error with the system's reason, and
// so does a request to stop that cuts a read short.
struct file_start {
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
    std::string bytes;  // empty unless `type` is regular
};
file_start read_start_of(const std::string& path, std::size_t size);

// An open file as the system knows it: a HANDLE on Windows, a file descriptor elsewhere.
#ifdef _WIN32
using native_handle = void*;
#else
using native_handle = int;
#endif

// The identity of the file open as `handle`, whose name `name` is for a report: failing to
// look throws export_error.
file_identity identity_of_open(native_handle handle, const std::string& name);

// A system error number: errno on POSIX, GetLastError() on Windows; 0 means none.
using system_error_code = int;

// The system calls beneath native_file's write and truncate, each one call's worth: native_file
// loops over them, makes an interrupted call again and reports failures, in the same code on
// every platform. platform_file_calls() gives the real ones; tests pass stand-ins.
class native_file_calls {
public:
    struct write_result {
        std::size_t done = 0;          // bytes that reached the file, at most the size asked for
        system_error_code error = 0;   // when not 0, the call failed and `done` is 0
    };

    // Writes some of the `size` (more than 0) bytes at `data` at the file's position, and
    // moves the position past them.
    virtual write_result write_some(native_handle file, const char* data, std::size_t size) = 0;
    // Makes the file `size` bytes long and moves its position there; returns 0 or the error.
    virtual system_error_code set_size(native_handle file, std::uint64_t size) = 0;

protected:
    ~native_file_calls() = default;
};

// The system's own write and size calls.
native_file_calls& platform_file_calls();

namespace detail {
// Shared by the platform halves and the portable loops.
// The call was cut short before it did anything: by a signal (EINTR), or on Windows cancelled by
// a request to stop (ERROR_OPERATION_ABORTED).
bool is_eintr(system_error_code error);
// Throws export_error: "cannot inspect <path>: <reason>; nothing was changed".
[[noreturn]] void fail_inspect(const std::string& path, system_error_code error);
// How often a name that changes between two calls (created, removed, linked anew by another
// process) is looked at again before opening it fails.
inline constexpr int open_attempts = 8;
}  // namespace detail

// A file opened for writing, owned. Failures throw export_error naming the file and the
// system's reason; the destructor closes without throwing. A request to stop (interruption.h)
// ends a write or an open that blocks, on a pipe nobody reads, as a failure.
class native_file final : public output_file {
public:
    // Opens `path` for writing. A missing file is created exclusively, so that created() knows
    // that this run made it; an existing one keeps its bytes until empty() is called, so that
    // the caller can first check what file it is. Its writes and cut backs go through `calls`,
    // which must outlive the object.
    explicit native_file(const std::string& path, native_file_calls& calls = platform_file_calls());
    ~native_file() override;
    native_file(const native_file&) = delete;
    native_file& operator=(const native_file&) = delete;

    file_identity identity() const;
    // True when opening created the file.
    bool created() const { return created_; }
    // Empties a regular file; a device or pipe is left as it is, as a shell's `>` leaves it.
    void empty();
    // Removes the file again when opening created it and it is still empty and still under the
    // name it was created with: it is then nobody's but this run's. Never throws.
    void remove_if_created() noexcept;

    void write(const char* data, std::size_t size, std::size_t& written) override;
    void truncate(std::uint64_t size) override;
    bool can_cut_back() const override { return regular_; }
    // A regular file's bytes, and its entry in its folder when this run created it, to stable
    // storage; a pipe or a device has nothing to flush. A failure is a failed write.
    void sync_to_disk() override;
    void close() override;

private:
    native_handle handle_;
    std::string path_;
    std::string created_path_;  // the name it was created under: the end of the links of path_
    native_file_calls* calls_;
    bool created_ = false;
    bool regular_ = false;
};

}  // namespace litedump
