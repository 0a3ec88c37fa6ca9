// The files the database library holds open, on Windows (library_files.h): none are watched.
// The library opens its files without delete sharing, so that while it holds one, no process
// can rename it or put another file under its name: the names say all there. CMake builds it
// on Windows only.

#include "export/platform/library_files.h"

namespace litedump {

void watch_library_opens() {}

std::vector<open_library_file> files_the_library_holds() { return {}; }

}  // namespace litedump
