// windows_blocked_write.exe: the program's own output file code (native_file) writing to a
// Windows pipe that nobody reads, which blocks, until a request to stop cancels the write. The
// end-to-end tests run it under Wine and send it Ctrl+C: there the script can only be a Unix
// FIFO, whose blocked write Wine cannot cancel, while a Windows pipe's it can.
// It writes "blocked" on standard output once the write is in the pipe and has not returned,
// then the failure report on standard error: status 1 when the request to stop ended the write,
// 2 when the write ended without one, 3 when something else failed.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/platform/interruption.h"
#include "export/platform/native_file.h"

namespace {
constexpr DWORD pipe_buffer = 4096;
constexpr std::size_t block = 1 << 20;  // far more than the pipe holds
std::atomic<bool> write_returned{false};
HANDLE server = INVALID_HANDLE_VALUE;

// Says "blocked" once the whole block waits in the pipe and the write has not returned: only
// a reader could let it return, and there is none.
DWORD WINAPI watch_the_write(void*) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr)) return 1;
        if (write_returned) return 0;
        if (available >= block) {
            std::fputs("blocked\n", stdout);
            std::fflush(stdout);
            return 0;
        }
        Sleep(1);
    }
}
}  // namespace

int main() {
    litedump::watch_for_interruption();
    const std::string name = "\\\\.\\pipe\\litedump-blocked-write-" + std::to_string(GetCurrentProcessId());
    server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, pipe_buffer, pipe_buffer,
                              0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "windows_blocked_write: cannot make the pipe: error %lu\n", GetLastError());
        return 3;
    }
    try {
        litedump::native_file file(name);
        const HANDLE watcher = CreateThread(nullptr, 0, watch_the_write, nullptr, 0, nullptr);
        if (watcher == nullptr) throw litedump::export_error("cannot start the watching thread");
        const std::vector<char> bytes(block, 'x');
        std::size_t written = 0;
        try {
            file.write(bytes.data(), bytes.size(), written);
        } catch (...) {
            write_returned = true;
            throw;
        }
        write_returned = true;
        std::fputs("windows_blocked_write: the write ended without a reader\n", stderr);
        return 2;
    } catch (const litedump::export_error& failure) {
        std::fprintf(stderr, "windows_blocked_write: %s\n", failure.what());
        return litedump::interrupted() ? 1 : 3;
    }
}
