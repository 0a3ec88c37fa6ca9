#include "export/interruption.h"

#include <cstdlib>

#include "export/windows_api.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace litedump {

#ifdef _WIN32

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

#else  // POSIX

namespace {
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_signal(int signal_number) { detail::interruption.store(signal_number); }

bool is_ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
}  // namespace

void watch_for_interruption() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the run stops at its next row, not inside a call.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : stop_signals) {
        if (!is_ignored(signal_number)) sigaction(signal_number, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string interruption_name() {
    switch (detail::interruption.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(detail::interruption.load());
    }
}

void end_interrupted_run() {
    const int signal_number = detail::interruption.load();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal is blocked
}

#endif

}  // namespace litedump
