// Requests to stop on Windows (interruption.h): Ctrl+C, Ctrl+Break and the console closing,
// from a console control handler, which the system runs on a thread of its own; it also
// cancels a call of the main thread that blocks (interruption_win32.h). CMake builds it on
// Windows only.

#include "export/platform/interruption.h"

#include <atomic>
#include <cstdlib>

#include "export/platform/interruption_win32.h"
#include "export/platform/windows_api.h"

namespace litedump {

namespace {
HANDLE main_thread = nullptr;              // a real handle: the handler runs on another thread
std::atomic<bool> in_cancellable_call{false};

// Called after the request is stored. The stores and loads here and in begin_cancellable_call
// are sequentially consistent: either the main thread sees the request before its call, or
// this sees the call and cancels it. A cancel that comes before the call has reached the
// system cancels nothing, so it is made again until the call has ended.
void cancel_blocked_call() {
    if (main_thread == nullptr) return;
    while (in_cancellable_call.load()) {
        CancelSynchronousIo(main_thread);
        Sleep(1);
    }
}

// The first request is the one the report names: a later one changes nothing.
void note_request(DWORD event) {
    int none = 0;
    detail::interruption.compare_exchange_strong(none, static_cast<int>(event) + 1);
}

// Runs on a thread of the system's own. Closing the console, logging off or shutting down ends
// the process as soon as the handler returns: it waits instead, and the main thread ends the
// process once the script is cut back and the report written (or the system does, seconds on).
BOOL WINAPI note_console_request(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            note_request(event);
            cancel_blocked_call();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            note_request(event);
            cancel_blocked_call();
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace

bool detail::begin_cancellable_call() {
    in_cancellable_call.store(true);
    if (detail::interruption.load() == 0) return true;
    in_cancellable_call.store(false);
    return false;
}

void detail::end_cancellable_call() { in_cancellable_call.store(false); }

void watch_for_interruption() {
    // Without the handle a request to stop is still seen, between rows, but cannot end a
    // blocked write.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        main_thread = nullptr;
    }
    SetConsoleCtrlHandler(note_console_request, TRUE);
}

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
