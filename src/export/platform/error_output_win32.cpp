// The failure report on Windows (error_output.h): through the console as UTF-16 when standard
// error is one, as bytes otherwise. CMake builds it on Windows only.

#include "export/platform/error_output.h"

#include <cstdio>
#include <string>

#include "export/platform/windows_api.h"

namespace litedump {

namespace {

// Writes through the console when `handle` is one; false when it is not (a file, a pipe, no
// standard error at all) or the console refuses, so the caller writes bytes instead.
bool write_to_console(HANDLE handle, std::string_view utf8_line) {
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    std::wstring wide;
    if (!utf8_line.empty()) {
        const int source_length = static_cast<int>(utf8_line.size());
        const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8_line.data(), source_length, nullptr, 0);
        if (wide_length <= 0) return false;
        wide.resize(static_cast<std::size_t>(wide_length));
        MultiByteToWideChar(CP_UTF8, 0, utf8_line.data(), source_length, wide.data(), wide_length);
    }
    wide += L"\r\n";
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        DWORD done = 0;
        // Once part of the line is on the console, writing it again as bytes would only repeat it.
        if (!WriteConsoleW(handle, next, left, &done, nullptr) || done == 0) return next != wide.data();
        next += done;
        left -= done;
    }
    return true;
}

}  // namespace

void write_error_report(std::string_view utf8_line) {
    if (write_to_console(GetStdHandle(STD_ERROR_HANDLE), utf8_line)) return;
    // The C runtime's text mode turns the line feed into CR LF and leaves every other byte as
    // it is.
    std::fwrite(utf8_line.data(), 1, utf8_line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace litedump
