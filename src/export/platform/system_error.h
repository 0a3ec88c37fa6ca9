#pragma once

// The system's reasons in the platform layer: the text of an error number, and what a folder
// or a failed read says. system_error_posix.cpp and system_error_win32.cpp implement it.

#include <string>

namespace litedump {

// The operating system's own text for an error number, as UTF-8
// ("Is a directory", "Access is denied"): an errno value on POSIX systems, a GetLastError()
// code on Windows, as the database library keeps the last one it met.
std::string system_error_text(int code);

// True for "no such file" (ENOENT; on Windows ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND),
// as the database library keeps it for a failed open.
bool is_no_such_file(int code);

// True for the error numbers of a read that the device failed (EIO, ENXIO; on Windows
// ERROR_CRC and its kin), which the database library reports as a malformed file.
bool is_read_failure(int code);

// The system's reason why the folder holding `file_path` takes no new file (a read-only file
// system, no write permission), or empty when it takes them or cannot tell.
std::string folder_refusing_files(const char* file_path);

}  // namespace litedump
