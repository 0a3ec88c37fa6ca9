#pragma once

#include <string>

namespace litedump {

// Part of the platform layer: the operating system's own text for an error number, as UTF-8
// ("Is a directory", "Access is denied"): an errno value on POSIX systems, a GetLastError()
// code on Windows, as the database library keeps the last one it met.
std::string system_error_text(int code);

// True for the error numbers of a read that the device failed (EIO, ENXIO; on Windows
// ERROR_CRC and its kin), which the database library reports as a malformed file.
bool is_read_failure(int code);

// The system's reason why the folder holding `file_path` takes no new file (a read-only file
// system, no write permission), or empty when it takes them or cannot tell.
std::string folder_refusing_files(const char* file_path);

}  // namespace litedump
