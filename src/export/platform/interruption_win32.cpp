// Requests to stop on Windows (interruption.h): Ctrl+C, Ctrl+Break and the console closing,
// from a console control handler, which the system runs on a thread of its own. CMake builds
// it on Windows only.

#include "export/platform/interruption.h"

#include <cstdlib>

#include "export/platform/windows_api.h"

namespace litedump {

namespace {
// Runs on a thread of the system's own. Closing the console, logging off or shutting down ends
// the process as soon as the handler returns: it waits instead, and the main thread ends the
// process once the script is cut back and the report written (or the system does, seconds on).
BOOL WINAPI note_console_request(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            detail::interruption.store(static_cast<int>(event) + 1);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            detail::interruption.store(static_cast<int>(event) + 1);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace

void watch_for_interruption() { SetConsoleCtrlHandler(note_console_request, TRUE); }

void stop_watching_for_interruption() { SetConsoleCtrlHandler(note_console_request, FALSE); }

std::string interruption_name() {
    switch (detail::interruption.load() - 1) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "the console closing";
        default:
            return "the session ending";
    }
}

void end_interrupted_run() { std::exit(1); }

}  // namespace litedump
