// The failure report on POSIX systems (error_output.h): the line's bytes as they are, and a line
// feed. CMake builds it everywhere but on Windows.

#include "export/platform/error_output.h"

#include <cstdio>

namespace litedump {

void write_error_report(std::string_view utf8_line) {
    std::fwrite(utf8_line.data(), 1, utf8_line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace litedump
