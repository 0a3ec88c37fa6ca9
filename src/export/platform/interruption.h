#pragma once

// Requests to stop in the platform layer: signals and console events turned into a flag the
// run reads. interruption_posix.cpp and interruption_win32.cpp implement it.

#include <atomic>
#include <string>

namespace litedump {

// The requests to stop that a console program gets, turned into a
// flag that the run reads between rows, so that it can stop with a whole script and a report
// instead of being killed part-way through a statement.
//
// watch_for_interruption() makes SIGINT, SIGTERM, SIGHUP and SIGXCPU (on Windows Ctrl+C,
// Ctrl+Break and closing the console) set the flag, and interrupt a system call that blocks; a
// signal that the program was started with ignored (as nohup does) stays ignored. It also
// ignores SIGPIPE and SIGXFSZ, so that writing to a closed pipe or past a file size limit fails
// as an error the run reports, rather than killing it.
void watch_for_interruption();

// Gives the requests to stop their default effect again, once the run has nothing left to cut
// back: from then on one ends the program at once, by the signal, as it would any program.
void stop_watching_for_interruption();

namespace detail {
inline std::atomic<int> interruption{0};  // the request's signal number, 0 while there is none
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
}  // namespace detail

// True once a request to stop has come. Cheap enough for every row.
inline bool interrupted() { return detail::interruption.load(std::memory_order_relaxed) != 0; }

// What asked the run to stop, for the report: "SIGINT", "Ctrl+C", ...
std::string interruption_name();

// After the report of an interrupted run: ends the process as the request would have ended it
// (on POSIX systems by the same signal, so that a calling shell sees it), or with status 1.
[[noreturn]] void end_interrupted_run();

}  // namespace litedump
