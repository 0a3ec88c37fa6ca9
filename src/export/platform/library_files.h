#pragma once

// The files the database library holds open, known by what they are rather than by their
// names: the output file is compared with them, since another process can rename the database
// and put another file under its name while the run reads it. library_files_posix.cpp and
// library_files_win32.cpp implement it.

#include <string>
#include <vector>

#include "export/platform/native_file.h"

namespace litedump {

// From now on, notes each file the library opens, until it closes it again; before the
// connection opens. Does nothing when the library gives no way to (then only names are known).
void watch_library_opens();

struct open_library_file {
    std::string name;  // as the library opened it
    file_identity identity;
};

// The files the library holds open now, each as it is now. Throws export_error when one cannot
// be inspected.
std::vector<open_library_file> files_the_library_holds();

}  // namespace litedump
