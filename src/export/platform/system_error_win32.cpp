// The system's reasons on Windows (system_error.h): FormatMessageW's text for GetLastError()
// codes, as UTF-8. CMake builds it on Windows only.

#include "export/platform/system_error.h"

#include "export/platform/windows_api.h"

namespace litedump {

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0) {
        // The narrow form would be in the console's code page; reports are UTF-8.
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    } else {
        text = "system error " + std::to_string(code);
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}

bool is_read_failure(int code) {
    return code == ERROR_CRC || code == ERROR_READ_FAULT || code == ERROR_IO_DEVICE || code == ERROR_SECTOR_NOT_FOUND;
}

bool is_no_such_file(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::string folder_refusing_files(const char*) { return {}; }

}  // namespace litedump
