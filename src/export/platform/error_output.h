#pragma once

// The failure report in the platform layer: one line to standard error, readable on a Windows
// console whatever its code page. error_output_posix.cpp and error_output_win32.cpp implement it.

#include <string_view>

namespace litedump {

// Writes `utf8_line` and a line end to standard error. On Windows, when standard error is a
// console, the line goes out as UTF-16 through the console itself, so it reads correctly
// whatever the console's code page; redirected to a file or a pipe, and on other systems,
// the bytes go out unchanged, followed by the platform's line end (CR LF on Windows).
void write_error_report(std::string_view utf8_line);

}  // namespace litedump
