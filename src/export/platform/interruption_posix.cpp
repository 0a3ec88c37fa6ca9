// Requests to stop on POSIX systems (interruption.h): SIGINT, SIGTERM, SIGHUP and SIGXCPU, from
// a signal handler that only sets the flag; ending the run by the same signal afterwards. CMake
// builds it everywhere but on Windows.

#include "export/platform/interruption.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace litedump {

namespace {
// SIGXCPU is the soft CPU time limit that batch systems set: by default it would kill the run
// part-way, with a script that may end on a whole statement and load with rows missing.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};

bool watched[std::size(stop_signals)] = {};

// The first request is the one the report names and the program ends by: a second signal of
// another kind, meanwhile, changes neither.
extern "C" void note_signal(int signal_number) {
    int none = 0;
    detail::interruption.compare_exchange_strong(none, signal_number);
}

// SIGXCPU's default action dumps core: the process's memory, with the database's rows in it,
// would land as a file in the working folder wherever core dumps are allowed. Neither a limit
// of 0 alone (a core_pattern that pipes to a program may not heed it) nor the flag alone
// (not on every system) is enough everywhere.
void forgo_core_dump() {
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

bool is_ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
}  // namespace

void watch_for_interruption() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that blocks (a write to a pipe nobody reads, a wait for a lock)
    // ends with EINTR, so that the run can stop there; every call of the program's own that
    // can be interrupted so checks for the request, and the library retries its own.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        watched[i] = !is_ignored(stop_signals[i]) && sigaction(stop_signals[i], &action, nullptr) == 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void stop_watching_for_interruption() {
    // A request from here on ends the program by its default action, without a core.
    forgo_core_dump();
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        if (watched[i]) std::signal(stop_signals[i], SIG_DFL);
    }
}

std::string interruption_name() {
    switch (detail::interruption.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGXCPU:
            return "SIGXCPU";
        default:
            return "signal " + std::to_string(detail::interruption.load());
    }
}

void end_interrupted_run() {
    const int signal_number = detail::interruption.load();
    forgo_core_dump();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal is blocked
}

}  // namespace litedump
