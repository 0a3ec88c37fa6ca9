// The run's waits for other processes' locks: the busy handler, and a VFS that is the system's
// own but for its sleep, so that the library's own retries on a locked WAL index, which ask no
// busy handler, keep to the same bound and end on a request to stop.

#include "export/lock_wait.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "export/export_error.h"
#include "export/platform/interruption.h"

namespace litedump {
namespace {

using clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

sqlite3_vfs* system_vfs = nullptr;
clock::duration wait_bound{};

// Sleeps for `duration` in steps short enough that a request to stop ends the sleep within
// one of them, also when its signal came just before a step began.
void sleep_unless_stopped(clock::duration duration) {
    constexpr clock::duration step = milliseconds(10);
    const clock::time_point end = clock::now() + duration;
    for (clock::time_point now = clock::now(); now < end && !interrupted(); now = clock::now()) {
        const auto left = std::chrono::duration_cast<microseconds>(std::min<clock::duration>(end - now, step));
        system_vfs->xSleep(system_vfs, static_cast<int>(std::max<microseconds::rep>(left.count(), 1)));
    }
}

// The library's retries on the WAL index sleep here between tries, ever longer, up to about
// 10 s in all, then fail with SQLITE_PROTOCOL. A wait is the run of sleeps that follow each
// other with only lock attempts between them: once it has lasted the bound, or a stop came,
// the sleeps end at once, and the library's last tries take well under a millisecond.
struct wal_index_wait {
    bool under_way = false;
    clock::time_point started;
    clock::time_point last_sleep_end;
} wal_wait;

constexpr clock::duration same_wait_gap = milliseconds(100);

int sleep_between_retries(sqlite3_vfs*, int requested_us) {
    clock::time_point now = clock::now();
    if (!wal_wait.under_way || now - wal_wait.last_sleep_end > same_wait_gap) {
        wal_wait.under_way = true;
        wal_wait.started = now;
    }
    const clock::duration left = wait_bound - (now - wal_wait.started);
    if (left > clock::duration::zero()) {
        sleep_unless_stopped(std::min<clock::duration>(microseconds(requested_us), left));
        now = clock::now();
    }
    wal_wait.last_sleep_end = now;
    return requested_us;
}

}  // namespace

const char* lock_waiting_vfs(int timeout_ms) {
    static sqlite3_vfs vfs{};
    wait_bound = milliseconds(timeout_ms);
    if (system_vfs != nullptr) return vfs.zName;
    sqlite3_vfs* const found = sqlite3_vfs_find(nullptr);
    if (found == nullptr) throw export_error("the database library has no file system interface");
    system_vfs = found;
    // The system's VFS as it is, fields and methods, but for its name and its sleep: its
    // methods may read the fields of the VFS they are called with.
    vfs = *found;
    vfs.pNext = nullptr;
    vfs.zName = "litedump";
    vfs.xSleep = sleep_between_retries;
    const int rc = sqlite3_vfs_register(&vfs, 0);
    if (rc != SQLITE_OK) {
        system_vfs = nullptr;
        throw export_error(std::string("cannot set up the database library's file access: ") + sqlite3_errstr(rc));
    }
    return vfs.zName;
}

int wait_for_lock(void* timeout_ms, int attempt) {
    // Short steps first, as the library's own handler takes them, since most locks are short;
    // then every 10 ms, not the library's 100, so that a lock free only now and then is seen.
    static constexpr int steps_ms[] = {1, 2, 5, 10};
    static clock::time_point since;
    if (interrupted()) return 0;
    const clock::time_point now = clock::now();
    if (attempt == 0) since = now;
    const clock::duration left = milliseconds(*static_cast<const int*>(timeout_ms)) - (now - since);
    if (left <= clock::duration::zero()) return 0;
    const auto step = static_cast<std::size_t>(attempt) < std::size(steps_ms) ? steps_ms[attempt] : steps_ms[std::size(steps_ms) - 1];
    sleep_unless_stopped(std::min<clock::duration>(milliseconds(step), left));
    return 1;
}

std::string wal_index_lock_reason(const std::string& database) {
    if (interrupted()) {
        return "interrupted by " + interruption_name() + " while the WAL index of " + database +
               " was locked by another process";
    }
    return "the WAL index of " + database + " is locked by another process";
}

}  // namespace litedump
