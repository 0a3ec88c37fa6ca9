// The system's reasons on POSIX systems (system_error.h): strerror's text for errno values, and
// access() for a folder's permission to take new files. CMake builds it everywhere but on
// Windows.

#include "export/platform/system_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace litedump {

std::string system_error_text(int code) { return std::strerror(code); }

bool is_read_failure(int code) { return code == EIO || code == ENXIO; }

bool is_no_such_file(int code) { return code == ENOENT; }

std::string folder_refusing_files(const char* file_path) {
    if (file_path == nullptr || *file_path == '\0') return {};
    const std::string path = file_path;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    return folder + ": " + system_error_text(errno);
}

}  // namespace litedump
