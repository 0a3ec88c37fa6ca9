#pragma once

#include <string>

namespace litedump {

// Part of the platform layer: the operating system's own text for an error number, as UTF-8
// ("Is a directory", "Access is denied"): an errno value on POSIX systems, a GetLastError()
// code on Windows, as the database library keeps the last one it met.
std::string system_error_text(int code);

}  // namespace litedump
