// The files the database library holds open, on POSIX systems (library_files.h): the library's
// own open and close calls, which its VFS lets a program replace, note each descriptor it
// holds; fstat tells what each is. CMake builds it everywhere but on Windows.

#include "export/platform/library_files.h"

#include <sqlite3.h>

namespace litedump {
namespace {

// The library's system calls, as its VFS declares them.
using open_call = int (*)(const char*, int, int);
using close_call = int (*)(int);

open_call system_open = nullptr;
close_call system_close = nullptr;

struct held_descriptor {
    int fd;
    std::string name;
};
// A handful: the database, its journal or log, the log's index, a folder being flushed.
std::vector<held_descriptor> held;

int noting_open(const char* name, int flags, int mode) {
    const int fd = system_open(name, flags, mode);
    if (fd >= 0) held.push_back({fd, name});
    return fd;
}

int noting_close(int fd) {
    std::erase_if(held, [fd](const held_descriptor& h) { return h.fd == fd; });
    return system_close(fd);
}

}  // namespace

void watch_library_opens() {
    if (system_open != nullptr) return;
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return;
    const auto open = reinterpret_cast<open_call>(vfs->xGetSystemCall(vfs, "open"));
    const auto close = reinterpret_cast<close_call>(vfs->xGetSystemCall(vfs, "close"));
    if (open == nullptr || close == nullptr) return;
    system_open = open;
    system_close = close;
    // Close first: a descriptor opened through the new open is then always forgotten on close.
    if (vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(noting_close)) != SQLITE_OK ||
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(noting_open)) != SQLITE_OK) {
        vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(close));
        system_open = nullptr;
        system_close = nullptr;
    }
}

std::vector<open_library_file> files_the_library_holds() {
    std::vector<open_library_file> files;
    for (const held_descriptor& h : held) {
        files.push_back({h.name, identity_of_open(h.fd, h.name)});
    }
    return files;
}

}  // namespace litedump
